// worddos_export_test.cpp - Word for DOS export: plain text and WordPerfect 5.x documents written as
// Word for DOS and read by wps2text and LibreOffice (words, bold, italic, alignment), token scripts
// back through the import, bad tokens and failed writes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "wd_test_util.h"

namespace {

// Makes the export folder inside the scratch directory on the first call; mkdir -p accepts a
// folder that is already there.
std::string out_dir()
{
    static const std::string dir = [] {
        std::string d = wd_scratch() + "/export";
        run_command("mkdir -p '" + d + "'");
        return d;
    }();
    return dir;
}

// One document to export, with the filter that reads it and the least share of its words that a
// reader must return.
struct Source {
    const char* import_filter;
    std::string path;
    double share;  // of the source's words that both readers must find
};

// Words of letters and digits only: Word for DOS keeps one DOS code page, so characters
// outside it cannot survive and are not counted.
std::map<std::string, int> ascii_words(const std::string& text)
{
    std::map<std::string, int> out;
    for (const auto& [w, n] : wd_words(text)) {
        bool ascii = true;
        // A character outside ASCII has only bytes of 0x80 and above in UTF-8, so a single
        // accented letter drops its whole word from the count.
        for (unsigned char c : w) ascii = ascii && c < 0x80;
        if (ascii) out[w] = n;
    }
    return out;
}

// Output files are named by base_of, so no two paths here may share a base name, or one would
// overwrite the other's export and reference text.
std::vector<Source> sources()
{
    std::vector<Source> s = {{"plain_text_import", std::string(XLAT_SOURCE_DIR) + "/samples/letter.txt", 1.0},
                             {"wordperfect5_import", wd_corpus("wordperfect51", "testWordPerfect_51_52.doc"), 0.97}};
    const std::string examples = std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5/data/";
    for (const char* name : {"chars5.wp", "equation5.wp", "prn_test5.wp", "FormTab5FE.wp", "images5.wp", "texchars.wp"})
        s.push_back({"wordperfect5_import", examples + name, 0.97});
    // Its invisible soft returns join words the way WordPerfect shows them; LibreOffice splits them.
    s.push_back({"wordperfect5_import", examples + "test5.wp", 0.95});
    return s;
}

std::string base_of(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    // "data/test5.wp" becomes "test5".
    std::string b = path.substr(path.find_last_of('/') + 1);
    return b.substr(0, b.rfind('.'));
}

// Each source is exported first; then LibreOffice reads the WordPerfect originals for reference
// texts and our files for comparison, and wps2text reads our files as well. The words of the
// reference are the measure for both readers.
TEST(WordDosExport, PlainTextAndWordPerfectReadByWps2textAndLibreOffice)
{
    WD_REQUIRE_TOOL("wps2text");
    WD_REQUIRE_TOOL("soffice");
    std::vector<Source> in = sources();
    std::vector<std::string> ours, wp;
    for (const Source& s : in) {
        std::string out = out_dir() + "/" + base_of(s.path) + ".doc";
        WdRun run = wd_convert(s.import_filter, "worddos_export", s.path, out);
        ASSERT_EQ(run.status, 0) << s.path << ": " << status_name(run.result.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << s.path;
        ours.push_back(out);
        // Plain text needs no reference made by LibreOffice: the source file itself serves as one
        // below.
        if (std::string(s.import_filter) != "plain_text_import") wp.push_back(s.path);
    }
    // References and LibreOffice's reading of our files have the same base names and extension, so
    // they need separate folders.
    std::string ref_dir = out_dir() + "/ref", lo_dir = out_dir() + "/lo";
    wd_soffice("WordPerfect", "txt:Text", wp, ref_dir);
    wd_soffice("DosWord", "txt:Text", ours, lo_dir);
    for (const Source& s : in) {
        std::string b = base_of(s.path);
        std::string ref = std::string(s.import_filter) == "plain_text_import" ? read_file(s.path)
                                                                             : read_file(ref_dir + "/" + b + ".txt");
        // With no reference words there is nothing to measure a share against, so the source is
        // reported and passed over.
        if (ref.empty()) {
            printf("LibreOffice reads no text from %s: not compared\n", s.path.c_str());
            continue;
        }
        std::map<std::string, int> want = ascii_words(ref);
        std::string missing;
        // Only the wanted side is cut down to ASCII words; the reader's side keeps all its words,
        // since the share is taken of the wanted ones.
        double a = word_count_share(want, wd_words(wd_tool("wps2text '" + out_dir() + "/" + b + ".doc'")), &missing);
        EXPECT_GE(a, s.share) << b << ": wps2text keeps " << a << "; missing:" << missing;
        // Cleared so that the second message names only the words LibreOffice lost, not those of
        // wps2text as well.
        missing.clear();
        // The file is checked before it is read, so that a failed LibreOffice run is reported as
        // such and not as lost words.
        ASSERT_TRUE(file_exists(lo_dir + "/" + b + ".txt")) << "LibreOffice did not read our " << b;
        double l = word_count_share(want, wd_words(read_file(lo_dir + "/" + b + ".txt")), &missing);
        EXPECT_GE(l, s.share) << b << ": LibreOffice keeps " << l << "; missing:" << missing;
    }
}

// Words inside <b> and <i>, and the alignment of each paragraph, in LibreOffice's HTML.
struct Styled {
    // Multisets keep repeats: a word that is bold twice in one file and once in the other makes
    // the comparison fail.
    std::multiset<std::string> bold, italic;
    std::vector<std::string> aligns;  // of paragraphs with text
};

// Walks the HTML once, gathering letters and digits into words and filing each word by the tags
// open when it ends. A tag also ends a word, so "bo<b>ld</b>" gives the words "bo" and "ld", of
// which only "ld" is bold.
Styled styled(const std::string& html)
{
    Styled st;
    // Depths, not flags, so that the inner end of nested tags does not switch the style off. An
    // end tag without a start leaves the depth at 0.
    int b = 0, i = 0;
    std::string align = "left";
    std::string word;
    bool para_text = false;
    auto end_word = [&] {
        if (word.empty()) return;
        if (b) st.bold.insert(word);
        if (i) st.italic.insert(word);
        para_text = true;
        word.clear();
    };
    for (size_t k = 0; k < html.size(); k++) {
        if (html[k] == '<') {
            // The word must be filed before the tag changes the depths; otherwise the last word
            // before "</b>" would not count as bold.
            end_word();
            size_t e = html.find('>', k);
            if (e == std::string::npos) break;
            std::string tag = html.substr(k + 1, e - k - 1);
            if (tag == "b" || tag.rfind("b ", 0) == 0) b++;
            else if (tag == "/b") b = b ? b - 1 : 0;
            else if (tag == "i" || tag.rfind("i ", 0) == 0) i++;
            else if (tag == "/i") i = i ? i - 1 : 0;
            else if (tag.rfind("p", 0) == 0 && (tag.size() == 1 || tag[1] == ' ')) {
                // The test above admits "p" alone or followed by a blank, so "pre" is not taken
                // for a paragraph. For p align="center" the attribute is found at 2, the value
                // starts at 9, its closing quote is at 15, and 15 - 2 - 7 = 6 characters give
                // "center". Without the attribute the paragraph counts as left.
                size_t a = tag.find("align=\"");
                align = a == std::string::npos ? "left" : tag.substr(a + 7, tag.find('"', a + 7) - a - 7);
                // Set again by the first word that ends inside the paragraph, so that at "/p" an
                // empty paragraph adds no alignment. The two filters may then differ in blank
                // paragraphs without failing the test.
                para_text = false;
            } else if (tag == "/p" && para_text) {
                st.aligns.push_back(align);
            }
            k = e;
            continue;
        }
        unsigned char c = (unsigned char)html[k];
        if (isalnum(c)) word += (char)c;
        else end_word();
    }
    return st;
}

// LibreOffice reads both the WordPerfect original and our export of it, so the two sets of styles
// come from the same HTML writer and can be compared directly.
TEST(WordDosExport, BoldItalicAndAlignmentAsLibreOfficeReadsThem)
{
    WD_REQUIRE_TOOL("soffice");
    std::string src = wd_corpus("wordperfect51", "testWordPerfect_51_52.doc");
    std::string out = out_dir() + "/styled.doc";
    ASSERT_EQ(wd_convert("wordperfect5_import", "worddos_export", src, out).status, 0);
    std::string dir = out_dir() + "/styled";
    // Both results go into one folder; the base names differ, so neither replaces the other.
    wd_soffice("WordPerfect", "html", {src}, dir);
    wd_soffice("DosWord", "html", {out}, dir);
    Styled a = styled(read_file(dir + "/testWordPerfect_51_52.html")), b = styled(read_file(dir + "/styled.html"));
    // Two files in which no bold was found would compare equal, so the original must show some.
    EXPECT_FALSE(a.bold.empty());
    // LibreOffice shows hidden text: the letter of a contents code may join the bold words.
    for (const char* code : {"c"}) b.bold.erase(code), b.italic.erase(code);
    // Bold and italic are compared as words with their counts, regardless of place; the alignments
    // further down must agree in order too.
    EXPECT_EQ(a.bold, b.bold);
    EXPECT_EQ(a.italic, b.italic);
    EXPECT_EQ(a.aligns, b.aligns);
}

// One token per line, covering bold, italic, a hyphen, the four alignments, a footnote, a tab, an
// extended character and a page break. Justify modes are 0 left, 1 justified, 2 centred and 3
// right. The first TK_NOTE_FOOTNOTE opens the note and the second closes it. Several tests share
// this script, and two of them spell out its texts, so a change here must be made there too.
const char k_script[] =
    "TK_PAGEFMT_JUSTIFY mode=0\n"
    "TK_TEXT \"Plain words, \"\n"
    "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold words\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
    "TK_TEXT \" and \"\n"
    "TK_ATTR_ON attr=ATTR_ITALIC\nTK_TEXT \"italic ones\"\nTK_ATTR_OFF attr=ATTR_ITALIC\n"
    "TK_TEXT \" and a hyphen\"\nTK_HYPHEN\nTK_TEXT \"ated non\"\nTK_TEXT \"-breaking word\"\nTK_HARD_RETURN\n"
    "TK_PAGEFMT_JUSTIFY mode=2\nTK_TEXT \"Centred line.\"\nTK_HARD_RETURN\n"
    "TK_PAGEFMT_JUSTIFY mode=3\nTK_TEXT \"Right line.\"\nTK_HARD_RETURN\n"
    "TK_PAGEFMT_JUSTIFY mode=1\nTK_TEXT \"Justified line with a note\"\n"
    "TK_NOTE_FOOTNOTE number=1\nTK_TEXT \"The note text.\"\nTK_NOTE_FOOTNOTE\n"
    "TK_TEXT \" after it.\"\nTK_HARD_RETURN\n"
    "TK_PAGEFMT_JUSTIFY mode=0\n"
    "TK_TAB kind=0x00\nTK_TEXT \"After a tab\"\nTK_EXT_CHAR number=41 set=1\nTK_HARD_RETURN\n"
    "TK_HARD_PAGE\nTK_TEXT \"Second page.\"\nTK_HARD_RETURN\n";

// Checks the export through a reader that is not part of the engine: styles by way of the class
// rules in the HTML, plain text by way of wps2text.
TEST(WordDosExport, ScriptReadByWps2html)
{
    WD_REQUIRE_TOOL("wps2html");
    std::string script = out_dir() + "/script.script", out = out_dir() + "/script.doc";
    write_file(script, k_script);
    ASSERT_EQ(wd_convert("token_script", "worddos_export", script, out).status, 0);
    std::string html = wd_tool("wps2html '" + out + "'");
    // Styles are classes: find the class of a text and its rule.
    auto rule_of = [&](const std::string& text, const char* tag) {
        size_t at = html.find(text);
        if (at == std::string::npos) return std::string("(no " + text + ")");
        // Searches backwards from the text, so it finds the nearest opening tag of that kind
        // before it.
        size_t open = html.rfind(std::string("<") + tag + " class=\"", at);
        if (open == std::string::npos) return std::string("(no class)");
        // The opening piece is '<', the tag name and the eight characters of ' class="', so the
        // class name starts strlen(tag) + 9 after open: 10 for "p", 13 for "span".
        size_t q = html.find('"', open + strlen(tag) + 9);
        std::string cls = html.substr(open + strlen(tag) + 9, q - open - strlen(tag) - 9);
        size_t r = html.find("." + cls + " {");
        // The rule is returned from its dot up to, but without, the closing brace, so a caller's
        // search cannot stray into the next rule.
        return r == std::string::npos ? std::string("(no rule)") : html.substr(r, html.find('}', r) - r);
    };
    EXPECT_NE(rule_of("bold words", "span").find("bold"), std::string::npos) << html;
    EXPECT_NE(rule_of("italic ones", "span").find("italic"), std::string::npos) << html;
    // The counterpart of the two checks above, which would also hold if the whole line were bold.
    EXPECT_EQ(rule_of("Plain words", "span").find("bold"), std::string::npos);
    EXPECT_NE(rule_of("Centred line", "p").find("text-align:center"), std::string::npos);
    EXPECT_NE(rule_of("Right line", "p").find("text-align:right"), std::string::npos);
    EXPECT_NE(rule_of("Justified line", "p").find("text-align:justify"), std::string::npos);
    // This paragraph follows the justified one, so it shows that mode 0 ends the justification.
    EXPECT_NE(rule_of("After a tab", "p").find("text-align:left"), std::string::npos);
    std::string text = wd_tool("wps2text '" + out + "'");
    // "hyphen-ated" is written as two texts with TK_HYPHEN between them, and the reader must show
    // them as one word with a plain hyphen.
    for (const char* w : {"hyphen-ated", "The note text.", "Second page."}) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
}

// What the format carries comes back through the import.
TEST(WordDosExport, RoundTripKeepsTheTokens)
{
    std::string script = out_dir() + "/round.script", out = out_dir() + "/round.doc";
    write_file(script, k_script);
    ASSERT_EQ(wd_convert("token_script", "worddos_export", script, out).status, 0);
    WdRun run = wd_trace_file("worddos_import", out);
    EXPECT_EQ(run.status, 0);
    std::string missing;
    // The entries are what the import yields, not a copy of the script. Lengths are added, the tab
    // written as kind 0x00 returns as 0x02, "-breaking word" returns as "-" and "breaking word",
    // and the note gains a TK_NOTE_NUMBER.
    EXPECT_TRUE(wd_in_order(wd_body(run.trace),
                            {"TK_TEXT \"Plain words, \"", "TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_TEXT \"bold words\"",
                             "TK_ATTR_OFF len=1 attr=ATTR_BOLD", "TK_TEXT \" and \"", "TK_ATTR_ON len=1 attr=ATTR_ITALIC",
                             "TK_TEXT \"italic ones\"", "TK_ATTR_OFF len=1 attr=ATTR_ITALIC", "TK_TEXT \" and a hyphen\"",
                             "TK_HYPHEN", "TK_TEXT \"ated non\"", "TK_TEXT \"-\"", "TK_TEXT \"breaking word\"", "TK_HARD_RETURN",
                             "TK_TEXT \"Centred line.\"", "TK_TEXT \"Right line.\"", "TK_TEXT \"Justified line with a note\"",
                             "TK_NOTE_FOOTNOTE len=3 number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \"The note text.\"",
                             "TK_NOTE_FOOTNOTE len=3", "TK_TEXT \" after it.\"", "TK_TAB len=5 kind=0x02",
                             "TK_TEXT \"After a tab\"", "TK_EXT_CHAR len=2 number=41 set=1", "TK_HARD_PAGE",
                             "TK_TEXT \"Second page.\""},
                            &missing))
        << missing << "\n" << run.trace;
    // The alignments in order: left, centred, right, justified, left.
    std::vector<std::string> modes;
    // Reads the whole trace, since wd_body drops the TK_PAGEFMT_ lines that are wanted here.
    std::istringstream in(run.trace);
    bool in_note = false;
    for (std::string l; std::getline(in, l);) {
        // The opening and the closing line of a note start alike, so each one flips the flag.
        // Alignments set inside the note are kept out of the list for the body.
        if (l.rfind("TK_NOTE_FOOTNOTE", 0) == 0) in_note = !in_note;
        if (l.rfind("TK_PAGEFMT_JUSTIFY", 0) == 0 && !in_note) modes.push_back(l);
    }
    // Mode 0 is traced without a mode argument, so the bare lines at both ends stand for left.
    std::vector<std::string> want = {"TK_PAGEFMT_JUSTIFY len=1", "TK_PAGEFMT_JUSTIFY len=1 mode=2",
                                     "TK_PAGEFMT_JUSTIFY len=1 mode=3", "TK_PAGEFMT_JUSTIFY len=1 mode=1",
                                     "TK_PAGEFMT_JUSTIFY len=1"};
    EXPECT_EQ(modes, want) << run.trace;
}

// The header and footer are written ahead of the body and must come back in that order, each with
// its text between its opening and closing token.
TEST(WordDosExport, RunningHeadsComeBack)
{
    std::string script = out_dir() + "/heads.script", out = out_dir() + "/heads.doc";
    write_file(script,
               "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"The page header\"\nTK_HF_HEADER_A\n"
               "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"The page footer\"\nTK_HF_FOOTER_A\n"
               "TK_TEXT \"Body text.\"\nTK_HARD_RETURN\n");
    ASSERT_EQ(wd_convert("token_script", "worddos_export", script, out).status, 0);
    WdRun run = wd_trace_file("worddos_import", out);
    std::string missing;
    // The entry without an occurrence is a prefix of the opening line as well, but that line is
    // already used up by the entry before it, so a later closing line has to be there.
    EXPECT_TRUE(wd_in_order(wd_body(run.trace),
                            {"TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"The page header\"", "TK_HF_HEADER_A len=8",
                             "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"The page footer\"", "TK_HF_FOOTER_A len=8",
                             "TK_TEXT \"Body text.\""},
                            &missing))
        << missing << "\n" << run.trace;
    // The round trip above is complete without the tool, so its absence drops only these extra
    // checks and does not skip the test.
    if (wd_have_tool("wps2text")) {
        std::string text = wd_tool("wps2text '" + out + "'");
        EXPECT_NE(text.find("The page header"), std::string::npos) << text;
        EXPECT_NE(text.find("Body text."), std::string::npos) << text;
    }
}

// Codes 32..126 are never tokens: the writer stops with 37 and writes nothing more; 127 is a
// reserved single-byte token that it leaves out.
TEST(WordDosExport, BadTokensAndReservedOnes)
{
    std::string script = out_dir() + "/bad.script", out = out_dir() + "/bad.doc";
    // Code 40 lies in the range 32..126, between two texts, so the writer has already taken good
    // input when it meets the bad token.
    write_file(script, "TK_TEXT \"Before\"\nCODE_40\nTK_TEXT \"After\"\n");
    WdRun bad = wd_convert("token_script", "worddos_export", script, out);
    EXPECT_EQ(bad.status, ST_BAD_STRUCTURE);
    // Stopping in the middle must still give back every block the conversion took.
    EXPECT_EQ(bad.result.leaked_blocks, 0u);
    // The same script and output names are used again; wd_convert removes the old output first, so
    // nothing of the failed run can be read back.
    write_file(script, "TK_TEXT \"Before\"\nCODE_127\nTK_TEXT \"After\"\nTK_HARD_RETURN\n");
    WdRun reserved = wd_convert("token_script", "worddos_export", script, out);
    EXPECT_EQ(reserved.status, 0) << status_name(reserved.result.status);
    WdRun back = wd_trace_file("worddos_import", out);
    // The two texts come back as one, so the reserved token left neither a character nor a break
    // between them.
    EXPECT_NE(back.trace.find("TK_TEXT \"BeforeAfter\""), std::string::npos) << back.trace;
}

// Every failed write or allocation ends the conversion with a failure and leaks nothing.
TEST(WordDosExport, FailedWritesAndAllocations)
{
    std::string script = out_dir() + "/faults.script", out = out_dir() + "/faults.doc";
    write_file(script, k_script);
    // A run without faults comes first; its counts of writes and allocations give the bounds of
    // the two loops.
    WdRun good = wd_convert("token_script", "worddos_export", script, out);
    ASSERT_EQ(good.status, 0);
    // With few or no writes the loop below would check next to nothing and still pass.
    ASSERT_GT(good.result.writes, 10u);
    for (uint32_t n = 1; n <= good.result.writes; n++) {
        WdOptions o;
        // Fresh options on each turn, so that a run has just one fault. Faults are numbered from
        // 1, and 0 is what a default plan is left with here only if it is not set.
        o.faults.fail_write = n;
        WdRun run = wd_convert("token_script", "worddos_export", script, out, o);
        EXPECT_FALSE(conversion_succeeded(run.result.status)) << "write " << n << " of " << good.result.writes;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "write " << n;
    }
    for (uint32_t n = 1; n <= good.result.allocations; n++) {
        // Allocations are failed apart from writes, so each run shows one kind of failure on its
        // own.
        WdOptions o;
        o.faults.fail_allocation = n;
        WdRun run = wd_convert("token_script", "worddos_export", script, out, o);
        EXPECT_FALSE(conversion_succeeded(run.result.status)) << "allocation " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "allocation " << n;
    }
}

}  // namespace

namespace {

// Bookmarks (names cleaned to letters and digits) and the summary sheet come back; every summary
// text ends with a zero byte, so the dates do not run into one another.
TEST(WordDosExport, BookmarksAndSummaryComeBack)
{
    std::string script = out_dir() + "/marks.script", out = out_dir() + "/marks.doc";
    // Flag 0x02 opens a bookmark and 0x04 closes it; both carry the name, by which the pair is
    // matched.
    write_file(script,
               "TK_DOC_SUMMARY created=\"12/15/26\" title=\"The title\" doc_type=\"v2\" author=\"An Author\" "
               "typist=\"A Typist\" abstract=\"The comments.\" keywords=\"key words\"\n"
               "TK_TEXT \"Before \"\nTK_MARK_BOOKMARK flags=0x02 name=\"first\"\nTK_TEXT \"marked\"\n"
               "TK_MARK_BOOKMARK flags=0x04 name=\"first\"\nTK_TEXT \" after. \"\n"
               "TK_MARK_BOOKMARK flags=0x02 name=\"2nd mark\"\nTK_TEXT \"second\"\n"
               "TK_MARK_BOOKMARK flags=0x04 name=\"2nd mark\"\nTK_HARD_RETURN\n");
    ASSERT_EQ(wd_convert("token_script", "worddos_export", script, out).status, 0);
    WdRun run = wd_trace_file("worddos_import", out);
    std::string missing;
    // "2nd mark" comes back as "A2ndmark": the blank is gone and a letter stands before the
    // leading digit. The length is that of the cleaned name and one more, so 8 + 1 = 9 here and 5
    // + 1 = 6 for "first".
    EXPECT_TRUE(wd_in_order(wd_body(run.trace),
                            {"TK_DOC_SUMMARY len=1513 created=\"12/15/26\" title=\"The title\" doc_type=\"v2\" "
                             "author=\"An Author\" typist=\"A Typist\" abstract=\"The comments.\" keywords=\"key words\"",
                             "TK_TEXT \"Before \"", "TK_MARK_BOOKMARK len=6 flags=0x02 name=\"first\"", "TK_TEXT \"marked\"",
                             "TK_MARK_BOOKMARK len=6 flags=0x04 name=\"first\"", "TK_TEXT \" after. \"",
                             "TK_MARK_BOOKMARK len=9 flags=0x02 name=\"A2ndmark\"", "TK_TEXT \"second\"",
                             "TK_MARK_BOOKMARK len=9 flags=0x04 name=\"A2ndmark\""},
                            &missing))
        << missing << "\n" << run.trace;
}

// Far more bookmarks than a fixed table would hold, names used again once ended and one name open
// twice at once: every one comes back at its place, each end matched to the first open bookmark
// of its name; a failed allocation on the way fails the conversion without a leak.
TEST(WordDosExport, ManyBookmarksComeBack)
{
    std::string script = out_dir() + "/many_marks.script", out = out_dir() + "/many_marks.doc";
    std::string text;
    std::vector<std::string> expect;
    const int count = 3000;
    // The names run from m0 to m999 and start over, so m0 is used for words 0, 1000 and 2000. Each
    // use is closed before the next begins.
    for (int i = 0; i < count; i++) {
        std::string name = "m" + std::to_string(i % 1000);  // each name three times, one after another
        std::string word = "w" + std::to_string(i);
        text += "TK_MARK_BOOKMARK flags=0x02 name=\"" + name + "\"\nTK_TEXT \"" + word + "\"\n";
        text += "TK_MARK_BOOKMARK flags=0x04 name=\"" + name + "\"\nTK_TEXT \" \"\n";
        // The traced length is one more than the name: 3 for "m7" and 5 for "m999".
        std::string len = std::to_string(name.size() + 1);
        expect.push_back("TK_MARK_BOOKMARK len=" + len + " flags=0x02 name=\"" + name + "\"");
        expect.push_back("TK_TEXT \"" + word + "\"");
        expect.push_back("TK_MARK_BOOKMARK len=" + len + " flags=0x04 name=\"" + name + "\"");
    }
    // Two open at once under one name: the first end closes the first.
    text += "TK_MARK_BOOKMARK flags=0x02 name=\"twice\"\nTK_TEXT \"outer \"\n"
            "TK_MARK_BOOKMARK flags=0x02 name=\"twice\"\nTK_TEXT \"inner\"\n"
            "TK_MARK_BOOKMARK flags=0x04 name=\"twice\"\nTK_TEXT \" tail\"\n"
            "TK_MARK_BOOKMARK flags=0x04 name=\"twice\"\nTK_HARD_RETURN\n";
    write_file(script, text);
    WdRun good = wd_convert("token_script", "worddos_export", script, out);
    ASSERT_EQ(good.status, 0) << good.result.message;
    // Status 0 alone does not show that each bookmark was kept; an empty list of losses says
    // nothing was reported as left out.
    EXPECT_TRUE(good.result.losses.empty());
    WdRun run = wd_trace_file("worddos_import", out);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> body = wd_body(run.trace);
    std::string missing;
    EXPECT_TRUE(wd_in_order(body, expect, &missing)) << missing;
    size_t marks = 0;
    // Adds 1 for each line that starts with the token. wd_in_order lets other lines lie between,
    // so only this count would show a bookmark that came back too often.
    for (const std::string& l : body) marks += l.rfind("TK_MARK_BOOKMARK", 0) == 0;
    // 3000 pairs give 6000 lines and the two named "twice" add 4, which makes 6004.
    EXPECT_EQ(marks, 2u * count + 4u);
    // The first "twice" spans "outer inner", the second "inner tail".
    std::vector<std::string> twice;
    // Keeps the text lines and the marks named "twice", leaving out whatever other tokens the
    // import puts between them, so that the sequence below can be compared as one string.
    for (const std::string& l : body)
        if (l.find("\"twice\"") != std::string::npos || l.rfind("TK_TEXT", 0) == 0) twice.push_back(l);
    std::string tail;
    // The wanted sequence has seven lines, and eight leave room for the text just before it. The
    // size is checked first because the subtraction is unsigned and would wrap on a short list.
    for (size_t i = twice.size() >= 8 ? twice.size() - 8 : 0; i < twice.size(); i++) tail += twice[i] + "\n";
    EXPECT_NE(tail.find("flags=0x02 name=\"twice\"\nTK_TEXT \"outer \"\nTK_MARK_BOOKMARK len=6 flags=0x02 name=\"twice\"\n"
                        "TK_TEXT \"inner\"\nTK_MARK_BOOKMARK len=6 flags=0x04 name=\"twice\"\nTK_TEXT \" tail\"\n"
                        "TK_MARK_BOOKMARK len=6 flags=0x04 name=\"twice\""),
              std::string::npos)
        << tail;
    // Samples the allocations, since this script makes a large document. The step is more than a
    // sixteenth of the total, so there are at most 16 runs: with 100 allocations it is 7, which
    // tries 1, 8 and so on up to 99.
    for (uint32_t n = 1; n <= good.result.allocations; n += 1 + good.result.allocations / 16) {
        WdOptions o;
        o.faults.fail_allocation = n;
        WdRun failed = wd_convert("token_script", "worddos_export", script, out, o);
        EXPECT_FALSE(conversion_succeeded(failed.result.status)) << "allocation " << n;
        EXPECT_EQ(failed.result.leaked_blocks, 0u) << "allocation " << n;
    }
}

// The table's counts are 16-bit: bookmarks past the 65,534th are left out and reported, the others
// and all the text kept.
TEST(WordDosExport, BookmarksPastTheTableLimitAreReported)
{
    std::string script = out_dir() + "/limit_marks.script", out = out_dir() + "/limit_marks.doc";
    // 66 more than the 65,534 that fit, so the limit is passed by a small, exact number.
    const uint32_t count = 65600;
    {
        // The inner block frees this large string before the conversion starts.
        std::string text;
        for (uint32_t i = 0; i < count; i++) {
            std::string name = "b" + std::to_string(i);
            text += "TK_MARK_BOOKMARK flags=0x02 name=\"" + name + "\"\nTK_TEXT \"x\"\nTK_MARK_BOOKMARK flags=0x04 name=\"" +
                    name + "\"\n";
        }
        write_file(script, text + "TK_TEXT \"end\"\nTK_HARD_RETURN\n");
    }
    WdRun run = wd_convert("token_script", "worddos_export", script, out);
    ASSERT_TRUE(conversion_succeeded(run.result.status)) << run.result.message;
    // All the bookmarks left out are reported in one entry whose count is 65600 - 65534 = 66, not
    // in an entry for each.
    ASSERT_EQ(run.result.losses.size(), 1u);
    EXPECT_EQ(run.result.losses[0].kind, ST_LEFT_OUT);
    EXPECT_EQ(run.result.losses[0].count, count - 65534u);
    WdRun back = wd_trace_file("worddos_import", out);
    ASSERT_EQ(back.status, 0);
    size_t starts = 0, x = 0;
    // Only opening marks carry 0x02, so each bookmark is counted once; at++ moves the search past
    // the one just found.
    for (size_t at = 0; (at = back.trace.find("flags=0x02 name=", at)) != std::string::npos; at++) starts++;
    for (char c : back.trace) x += c == 'x';
    EXPECT_EQ(starts, 65534u);
    EXPECT_GE(x, count);
    // Names are numbered from 0, so the 65,534 kept ones end with b65533 and b65534 is the first
    // left out. This shows that the last ones are dropped, not earlier ones.
    EXPECT_NE(back.trace.find("name=\"b65533\""), std::string::npos);
    EXPECT_EQ(back.trace.find("name=\"b65534\""), std::string::npos);
    EXPECT_NE(back.trace.find("end"), std::string::npos);
    remove(script.c_str());
    remove(out.c_str());
}

}  // namespace

namespace {

// Unlike wd_body, this keeps the document start and the other page format lines, so those are
// compared too.
std::vector<std::string> without_fonts_and_tabs(const std::string& trace)
{
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("TK_FONT_CHANGE", 0) != 0 && l.rfind("TK_PAGEFMT_TAB_SET", 0) != 0) out.push_back(l);
    return out;
}

// A Word for DOS document read and written again reads back with the same tokens (fonts and
// tab sets aside, which the writer stores in its own terms).
TEST(WordDosExport, FixturesRoundTrip)
{
    for (const char* name : {"runs.doc", "footnote.doc", "hidden.doc", "side.doc"}) {
        // The prefix sets these outputs apart from the other files of the folder.
        std::string out = out_dir() + "/rt_" + name;
        WdRun w = wd_convert("worddos_import", "worddos_export", wd_data("worddos", name), out);
        ASSERT_EQ(w.status, 0) << name;
        // Both files are read by the same import, so a difference between the traces comes from
        // what the writer put into the second one.
        WdRun a = wd_trace_file("worddos_import", wd_data("worddos", name));
        WdRun b = wd_trace_file("worddos_import", out);
        // Compares whole lines in order, so a token that is added, lost or changed in any argument
        // fails the test.
        EXPECT_EQ(without_fonts_and_tabs(a.trace), without_fonts_and_tabs(b.trace)) << name << "\n" << b.trace;
    }
}

}  // namespace

namespace {

// The file's page numbers are 16-bit: a document of more than 65,535 pages' text (8.39 MB) is
// ended at the last page and the rest reported, so that the page numbers do not wrap and the
// notes stay notes when it is read back.
TEST(WordDosExport, TextPastTheLastPageIsLeftOutAndReported)
{
    std::string script = out_dir() + "/long.txt", out = out_dir() + "/long.doc";
    {
        // The footnote stands at the very start, far from the cut, so it must survive when the end
        // of the text is left out.
        std::string text = "TK_TEXT \"Start\"\nTK_NOTE_FOOTNOTE number=0x0001\nTK_NOTE_NUMBER\n"
                           "TK_TEXT \" first note\"\nTK_NOTE_FOOTNOTE\nTK_HARD_RETURN\n";
        std::string line = "TK_TEXT \"";
        // Thirty times ten characters make 300, and the hard return makes 301, which is the step
        // of the loop below.
        for (int i = 0; i < 30; i++) line += "abcdefghi ";
        line += "\"\nTK_HARD_RETURN\n";
        // Runs 29,901 times, for 9,000,201 characters. The largest file is 65535 * 128 = 8,388,480
        // bytes, so the text passes the limit by more than 600,000.
        for (size_t n = 0; n < 9000000; n += 301) text += line;
        text += "TK_TEXT \"End\"\nTK_HARD_RETURN\n";
        write_file(script, text);
    }
    WdRun run = wd_convert("token_script", "worddos_export", script, out);
    ASSERT_TRUE(conversion_succeeded(run.result.status)) << run.result.message;
    ASSERT_EQ(run.result.losses.size(), 1u);
    EXPECT_EQ(run.result.losses[0].kind, ST_LEFT_OUT);
    // Far below the surplus of over 600,000, so the check does not depend on the exact place of
    // the cut.
    EXPECT_GT(run.result.losses[0].count, 100000u);
    std::string file = read_file(out);
    // Makes sure that bytes 106 and 107, read below, are there.
    ASSERT_GT(file.size(), 128u);
    EXPECT_LE(file.size(), 65535u * 128u);
    // The file is made of whole 128-byte pages, the last one included.
    EXPECT_EQ(file.size() % 128, 0u);
    // The page count is stored with its low byte first. The casts to uint8_t keep a byte of 0x80
    // or more from being widened as a negative number.
    uint16_t pages = (uint16_t)((uint8_t)file[106] | (uint8_t)file[107] << 8);
    // The count covers every page of the file, the first one included. A count that had wrapped
    // past 65,535 would not agree with the size.
    EXPECT_EQ(pages, file.size() / 128);

    WdRun back = wd_trace_file("worddos_import", out);
    EXPECT_EQ(back.status, 0);
    size_t note = back.trace.find("TK_NOTE_FOOTNOTE len=3 number=0x0001");
    ASSERT_NE(note, std::string::npos);
    // Searched from the note's opening token onwards, so the text must follow it.
    EXPECT_NE(back.trace.find("TK_TEXT \" first note\"", note), std::string::npos);
    EXPECT_NE(back.trace.find("TK_TEXT \"Start\""), std::string::npos);
    // The script and the document take several megabytes each, so they are not left in the scratch
    // directory.
    remove(script.c_str());
    remove(out.c_str());
}

}  // namespace
