// ww_export_parts_test.cpp - Word for Windows 2.x and 1.x export: every sample of the other formats
// read back by antiword and LibreOffice, headers, notes, tables, fields and bookmarks seen by
// LibreOffice and by the import, the empty document's layout, pictures, and failures returned.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "ww_test_util.h"

namespace {

struct Source {
    const char* import;
    std::string path;
};

std::vector<Source> all_sources()
{
    std::vector<Source> v;
    for (const char* f : {"FormTab5FE.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "test5.wp", "texchars.wp"})
        v.push_back({"wordperfect5_import", std::string(XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data/") + f});
    const std::string c = XLAT_CORPUS_DIR;
    v.push_back({"wordperfect5_import", c + "/wordperfect51/testWordPerfect_51_52.doc"});
    v.push_back({"winword2_import", c + "/winword2/NEWSSLID.DOC"});
    v.push_back({"rtf_import", c + "/rtf/testRTF.rtf"});
    v.push_back({"dca_import", c + "/dca/testIBM_DCA.rft"});
    v.push_back({"amipro_import", c + "/amipro/testAmiPro30.sam"});
    v.push_back({"wordperfect42_import", c + "/wordperfect42/testWordPerfect_42.doc"});
    v.push_back({"wordstar_import", c + "/wordstar/SAMPLE.WS"});
    for (const char* f : {"feature_test.wpd", "header_footer.wpd", "testWordPerfect_6_61.wpd"})
        v.push_back({"wordperfect6_import", c + "/wordperfect6/" + f});
    for (const char* f : {"Word6_sections2.doc", "resume_57843.doc", "wv-95list.doc"})
        v.push_back({"winword6_import", c + "/winword6/" + f});
    return v;
}

bool kept(Status s) { return conversion_succeeded(s) || status_low(s) == ST_OBJECT_FAILED; }

// ASCII words only: the plain-text writer and the readers give accented letters in different code pages.
std::string ascii(const std::string& text)
{
    std::string out;
    for (const std::string& w : ww_words(text)) {
        bool a = true;
        for (unsigned char ch : w) a = a && ch < 0x80;
        if (a) out += w + " ";
    }
    return out;
}

std::string words_of(const Source& s)
{
    std::string out = ww_scratch() + "/px_source.txt";
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request(s.import, "plain_text_export", s.path, out));
    return conversion_succeeded(r.status) ? ascii(read_file(out)) : "";
}

std::string convert(const Source& s, const std::string& exporter, ConversionResult* result = nullptr)
{
    std::string out = ww_scratch() + "/px_out.doc";
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request(s.import, exporter, s.path, out));
    if (result) *result = r;
    return out;
}

TEST(WwExportSamples, AntiwordReadsTheWordsOfEverySampleInBothGenerations)
{
    WW_NEED_TOOL("antiword");
    for (const Source& s : all_sources())
        for (const char* exporter : {"winword2_export", "winword1_export"}) {
            SCOPED_TRACE(std::string(exporter) + " " + s.path);
            std::string text = words_of(s);
            ConversionResult r;
            std::string doc = convert(s, exporter, &r);
            ASSERT_TRUE(kept(r.status)) << r.message;
            EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
            EXPECT_GE(ww_word_survival(text, ascii(ww_antiword(doc))), 0.97);
        }
}

// Every sample converted in both generations, each document kept under its own name, so that one
// LibreOffice run reads them all.
struct SampleDoc {
    Source source;
    const char* generation;
    std::string doc;
};

std::vector<SampleDoc> sample_docs(const char* tag)
{
    std::vector<SampleDoc> v;
    for (const Source& s : all_sources())
        for (const char* g : {"2", "1"}) {
            ConversionResult r;
            std::string out = convert(s, std::string("winword") + g + "_export", &r);
            EXPECT_TRUE(kept(r.status)) << g << " " << s.path << ": " << r.message;
            std::string doc = ww_scratch() + "/" + tag + std::to_string(v.size()) + ".doc";
            write_file(doc, kept(r.status) ? read_file(out) : "");
            v.push_back({s, g, doc});
        }
    return v;
}

TEST(WwExportSamples, LibreOfficeReadsTheWordsOfEverySample)
{
    WW_NEED_TOOL("soffice");
    std::vector<SampleDoc> docs = sample_docs("px_text");
    ASSERT_FALSE(HasFailure());
    // LibreOffice finds the 1.x format by itself: one run for each generation's filter.
    std::vector<std::string> paths[2];
    for (const SampleDoc& d : docs) paths[d.generation[0] == '1'].push_back(d.doc);
    std::vector<std::string> seen[2] = {ww_libreoffice_batch(paths[0], "MS WinWord 5", "txt:Text"),
                                        ww_libreoffice_batch(paths[1], "", "txt:Text")};
    size_t next[2] = {0, 0};
    for (const SampleDoc& d : docs) {
        SCOPED_TRACE(std::string(d.generation) + " " + d.source.path);
        int k = d.generation[0] == '1';
        std::string text = words_of(d.source);
        std::string lo = ascii(seen[k][next[k]++]);
        // A date field shows LibreOffice's own date, and WordPerfect's invisible soft returns
        // (no space) give longer words than the plain-text writer's line ends.
        EXPECT_GE(ww_word_survival(text, lo), 0.96);
        // Nothing the writer adds shows as text: no field instructions, no entries.
        for (const char* w : {"tc", "XE", "PAGE", "TOC", "autonum"})
            EXPECT_EQ(lo.find(std::string(" ") + w + " "), std::string::npos) << w;
    }
}

// The words of the stream as a reader shows them: text runs joined across attribute changes,
// extended characters and WordPerfect's invisible soft returns (no space), any other token a word
// break. With in_tables,
// only the words between a table definition and the table's end.
std::string stream_words(const Source& s, bool in_tables = false)
{
    WwRun run = ww_trace_file(s.import, s.path);
    std::string text;
    bool table = false;
    for (const std::string& l : ww_lines(run.trace)) {
        if (l.compare(0, 12, "TK_DEF_TABLE") == 0) table = true;
        if (l == "TK_TABLE_OFF") table = false;
        if (in_tables && !table) continue;
        if (l.compare(0, 9, "TK_TEXT \"") == 0) text += ww_trace_text(l);
        else if (l.compare(0, 11, "TK_EXT_CHAR") == 0) text += "\xC3\xA9";  // a letter: ascii() drops the word
        else if (l.compare(0, 7, "TK_ATTR") != 0 && l.compare(0, 19, "TK_INVISIBLE_RETURN") != 0) text += ' ';
    }
    return ascii(text);
}

// LibreOffice's whole document as HTML: its plain-text output leaves out the text of frames,
// headers and footers, which a Word file of a document with boxes is full of.
std::string html_words(std::string html)
{
    std::string text;
    size_t style = html.find("<style"), style_end = html.find("</style>");
    if (style != std::string::npos && style_end != std::string::npos) html.erase(style, style_end + 8 - style);
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '<') {
            text += html[i] == '&' ? ' ' : html[i];
            continue;
        }
        size_t end = html.find('>', i);
        if (end == std::string::npos) break;
        std::string tag = html.substr(i + 1, end - i - 1);
        if (!tag.empty() && tag[0] == '/') tag.erase(0, 1);
        tag = tag.substr(0, tag.find_first_of(" \t\n"));
        static const std::set<std::string> inline_tags = {"span", "font", "sub", "sup", "b", "i", "u", "a", "s", "strike", "em", "strong"};
        if (!inline_tags.count(tag)) text += ' ';  // a paragraph, cell or line break ends a word
        i = end;
    }
    return ascii(text);
}

TEST(WwExportSamples, LibreOfficeKeepsEveryWordOfTheStreamInBothGenerations)
{
    WW_NEED_TOOL("soffice");
    std::vector<SampleDoc> docs = sample_docs("px_html");
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> paths;
    for (const SampleDoc& d : docs) paths.push_back(d.doc);
    std::vector<std::string> html = ww_libreoffice_batch(paths, "MS WinWord 5", "html");
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(std::string(docs[i].generation) + " " + docs[i].source.path);
        EXPECT_GE(ww_word_survival(stream_words(docs[i].source), html_words(html[i])), 0.97);
    }
}

// WordPerfect tables whose cells hold equation boxes: every cell word reaches LibreOffice and antiword
// in both generations. (LibreOffice takes no 1.x row definition, code 152, so it shows the 1.x cells
// as paragraphs and their boxes as frames; the words are all there.)
TEST(WwExportSamples, TheWordsOfTableCellsReachTheReaders)
{
    WW_NEED_TOOL("soffice");
    WW_NEED_TOOL("antiword");
    Source s = {"wordperfect5_import", XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data/FormTab5FE.wp"};
    std::string cells = stream_words(s, true);
    ASSERT_GE(ww_words(cells).size(), 250u);
    for (const char* g : {"2", "1"}) {
        SCOPED_TRACE(g);
        ConversionResult r;
        std::string doc = convert(s, std::string("winword") + g + "_export", &r);
        ASSERT_TRUE(kept(r.status)) << r.message;
        EXPECT_GE(ww_word_survival(cells, html_words(ww_libreoffice_html(doc, "MS WinWord 5"))), 0.99);
        EXPECT_GE(ww_word_survival(cells, ascii(ww_antiword(doc))), 0.99);
    }
}

// ---- a document of every construct ----------------------------------------------------------------

const char k_script[] =
    "TK_DOC_SUMMARY title=\"Report title\" author=\"Ann Author\" subject=\"Things\"\n"
    "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Headtext page \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
    "TK_HF_FOOTER_A occurrence=1 height=200\nTK_TEXT \"Footwords\"\nTK_HF_FOOTER_A\n"
    "TK_TEXT \"Plain \"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"boldword\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
    "TK_TEXT \" and \"\nTK_ATTR_ON attr=ATTR_ITALIC\nTK_TEXT \"italicword\"\nTK_ATTR_OFF attr=ATTR_ITALIC\n"
    "TK_TEXT \" with a note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"Notewords here\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \".\"\nTK_HARD_RETURN\n"
    "TK_MARK_BOOKMARK len=4 flags=0x02 name=\"Mark\"\nTK_TEXT \"Marked\"\nTK_MARK_BOOKMARK len=4 flags=0x04 name=\"Mark\"\n"
    "TK_MARK_BOOKMARK flags=0x02\nTK_TEXT \" unnamed\"\nTK_MARK_BOOKMARK flags=0x04\nTK_HARD_RETURN\n"
    "TK_DEF_TABLE column_count=3 width=[2400,2400,2400]\n"
    "TK_TABLE_ROW border_bytes=2 border=[0x0909]\nTK_TABLE_CELL col_span=0x01\nTK_TEXT \"Cellone\"\n"
    "TK_TABLE_CELL column=1 col_span=0x02\nTK_TEXT \"Celltwo\"\n"
    "TK_TABLE_ROW\nTK_TABLE_CELL col_span=0x01\nTK_TEXT \"Cellthree\"\nTK_TABLE_CELL column=1 col_span=0x01\n"
    "TK_TEXT \"Cellfour\"\nTK_TABLE_CELL column=2 col_span=0x01\nTK_TEXT \"Cellfive\"\nTK_TABLE_OFF\n"
    "TK_TEXT \"After the table\"\nTK_HARD_RETURN\n";

std::string script_doc(const std::string& script, const std::string& exporter, const std::string& name,
                       ConversionResult* result = nullptr, const FaultPlan& faults = FaultPlan())
{
    std::string in = ww_scratch() + "/" + name + ".tks", out = ww_scratch() + "/" + name + ".doc";
    write_file(in, script);
    remove(out.c_str());
    ConversionRequest rq = test_request("token_script", exporter, in, out);
    rq.faults = faults;
    ConversionResult r = run_conversion(rq);
    if (result) *result = r;
    else EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    return out;
}

uint16_t w16(const std::string& f, size_t at) { return (uint16_t)((uint8_t)f[at] | (uint8_t)f[at + 1] << 8); }
uint32_t w32(const std::string& f, size_t at) { return w16(f, at) | (uint32_t)w16(f, at + 2) << 16; }

size_t count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(WwExportDocument, LibreOfficeShowsHeadersNotesTablesAndBookmarks)
{
    WW_NEED_TOOL("soffice");
    std::string html = ww_libreoffice_html(script_doc(k_script, "winword2_export", "every"), "MS WinWord 5");
    ASSERT_FALSE(html.empty());
    std::string text;  // the text without the markup, white space made single spaces
    bool tag = false, space = false;
    for (char c : html) {
        if (c == '<') tag = true;
        else if (c == '>') tag = false, space = true;
        else if (!tag && (c == ' ' || c == '\n' || c == '\t' || c == '\r')) space = true;
        else if (!tag) {
            if (space && !text.empty()) text += ' ';
            space = false;
            text += c;
        }
    }
    EXPECT_NE(text.find("Headtext page 1"), std::string::npos) << text;  // the page number is a field
    EXPECT_NE(text.find("Footwords"), std::string::npos);
    EXPECT_NE(html.find("sdfootnote1sym"), std::string::npos);
    EXPECT_NE(text.find("Notewords here"), std::string::npos);
    auto inside = [&](const std::string& word, const char* open, const char* close) {
        size_t at = html.find(word);
        if (at == std::string::npos) return false;
        size_t o = html.rfind(open, at), c = html.rfind(close, at);
        return o != std::string::npos && (c == std::string::npos || c < o);
    };
    EXPECT_TRUE(inside("boldword", "<b>", "</b>"));
    EXPECT_FALSE(inside("Plain", "<b>", "</b>"));
    EXPECT_TRUE(inside("italicword", "<i>", "</i>"));
    EXPECT_EQ(count(html, "<table"), 1u);
    EXPECT_EQ(count(html, "<tr"), 2u);
    EXPECT_NE(text.find("Cellfive After the table"), std::string::npos);
    EXPECT_NE(html.find("name=\"Mark\""), std::string::npos);
    EXPECT_EQ(text.find("PAGE"), std::string::npos);
}

// The WordPerfect samples: LibreOffice's HTML of their Word files keeps their structure.
TEST(WwExportDocument, LibreOfficeShowsTheStructureOfTheWordPerfectSamples)
{
    WW_NEED_TOOL("soffice");
    struct Case {
        const char* file;
        const char* footer;  // text of a footer, or null
        size_t tables, footnotes, bold, italic;
    } cases[] = {{"prn_test5.wp", "printed in WordPerfect", 1, 1, 1, 0}, {"test5.wp", nullptr, 1, 2, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Source s = {"wordperfect5_import", std::string(XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data/") + c.file};
        ConversionResult r;
        std::string html = ww_libreoffice_html(convert(s, "winword2_export", &r), "MS WinWord 5");
        ASSERT_TRUE(kept(r.status));
        ASSERT_FALSE(html.empty());
        if (c.footer) {
            size_t div = html.find("<div title=\"footer\"");
            ASSERT_NE(div, std::string::npos);
            EXPECT_NE(html.find(c.footer, div), std::string::npos);
        }
        EXPECT_GE(count(html, "<table"), c.tables);
        EXPECT_GE(count(html, "class=\"sdfootnotesym\""), c.footnotes);
        EXPECT_GE(count(html, "<b>"), c.bold);
        EXPECT_GE(count(html, "<i>"), c.italic);
    }
}

TEST(WwExportDocument, TheImportReadsBackWhatTheFormatCarries)
{
    for (const char* g : {"2", "1"}) {
        SCOPED_TRACE(g);
        std::string doc = script_doc(k_script, std::string("winword") + g + "_export", std::string("every") + g);
        WwRun back = ww_trace_file(std::string("winword") + g + "_import", doc);
        ASSERT_EQ(back.status, 0) << back.result.message;
        std::vector<std::string> wanted = {
            "TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"Headtext page \"", "TK_PAGE_NUMBER",
            "TK_HF_HEADER_A len=8 occurrence=1", "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Footwords\"",
            "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Plain \"", "TK_ATTR_ON len=1 attr=ATTR_BOLD",
            "TK_TEXT \"boldword\"", "TK_ATTR_OFF len=1 attr=ATTR_BOLD", "TK_ATTR_ON len=1 attr=ATTR_ITALIC",
            "TK_TEXT \"italicword\"", "TK_TEXT \" with a note\"", "TK_NOTE_FOOTNOTE len=3 number=0x0001",
            "TK_TEXT \"Notewords here\"", "TK_TEXT \".\"", "TK_MARK_BOOKMARK len=4 flags=0x02 name=\"Mark\"",
            "TK_TEXT \"Marked\"", "TK_MARK_BOOKMARK len=5 flags=0x02 name=\"BM_1_\"",
            "TK_MARK_BOOKMARK len=4 flags=0x04 name=\"Mark\"", "TK_TEXT \" unnamed\"",
            "TK_MARK_BOOKMARK len=5 flags=0x04 name=\"BM_1_\"", "TK_TEXT \"Cellone\"", "TK_TEXT \"Celltwo\"",
            "TK_TEXT \"Cellfive\"", "TK_TABLE_OFF", "TK_TEXT \"After the table\""};
        std::vector<std::string> got;
        std::istringstream in(back.trace);
        for (std::string l; std::getline(in, l);) got.push_back(l);
        size_t at = 0;
        for (const std::string& w : wanted) {
            size_t k = at;
            while (k < got.size() && got[k].compare(0, w.size(), w) != 0) ++k;
            EXPECT_LT(k, got.size()) << "missing after line " << at << ": " << w << "\n" << back.trace;
            if (k < got.size()) at = k + 1;
        }
        EXPECT_NE(back.trace.find("title=\"Report title\""), std::string::npos);
        EXPECT_NE(back.trace.find("author=\"Ann Author\""), std::string::npos);
        EXPECT_EQ(count(back.trace, "TK_TABLE_ROW"), 2u);
        // 2.x keeps the cell spanning two columns as one merged cell; 1.x knows no merges.
        EXPECT_EQ(count(back.trace, "TK_TABLE_CELL"), std::string(g) == "2" ? 5u : 6u);
        if (std::string(g) == "2") {
            EXPECT_EQ(count(back.trace, "col_span=0x02"), 1u);
        }
    }
}

// The main text of a Word document read, written and read again: the same tokens, header and
// footer texts aside (the reader nests them; they are compared as sets of lines).
TEST(WwExportDocument, WordToWordKeepsTheTokenTrace)
{
    std::string src = XLAT_CORPUS_DIR "/winword2/NEWSSLID.DOC";
    std::string out = ww_scratch() + "/newsslid_rt.doc";
    ConversionResult r = run_conversion(test_request("winword2_import", "winword2_export", src, out));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    WwRun a = ww_trace_file("winword2_import", src), b = ww_trace_file("winword2_import", out);
    ASSERT_EQ(b.status, 0);
    auto split = [](const std::string& trace, std::vector<std::string>* main, std::multiset<std::string>* stories) {
        std::istringstream in(trace);
        std::set<std::string> open;  // header and footer kinds open (a bracket's two tokens have the same name)
        for (std::string l; std::getline(in, l);) {
            bool keep = l.rfind("TK_TEXT", 0) == 0 || l.rfind("TK_ATTR_", 0) == 0 || l.rfind("TK_HARD_", 0) == 0 ||
                        l.rfind("TK_TAB ", 0) == 0 || l.rfind("TK_PAGE_NUMBER", 0) == 0 || l.rfind("TK_NOTE", 0) == 0 ||
                        l.rfind("TK_TABLE", 0) == 0;
            if (l.rfind("TK_HF_", 0) == 0) {
                std::string name = l.substr(0, l.find(' '));
                if (!open.erase(name)) open.insert(name);
                continue;
            }
            if (!keep) continue;
            if (!open.empty()) stories->insert(l);
            else main->push_back(l);
        }
    };
    std::vector<std::string> ma, mb;
    std::multiset<std::string> sa, sb;
    split(a.trace, &ma, &sa);
    split(b.trace, &mb, &sb);
    EXPECT_EQ(ma, mb);
    EXPECT_EQ(sa, sb);
    EXPECT_GT(ma.size(), 300u);
}

// The built fixtures (notes, a fast-saved file): the text, the attributes, paragraph ends and notes
// come back the same; adjacent text runs are joined (a fast-saved file splits them at its pieces).
TEST(WwExportDocument, WordToWordKeepsTheFixturesTraces)
{
    auto lines = [](const std::string& trace) {
        std::vector<std::string> v;
        std::istringstream in(trace);
        for (std::string l; std::getline(in, l);) {
            bool keep = l.rfind("TK_TEXT", 0) == 0 || l.rfind("TK_ATTR_", 0) == 0 || l.rfind("TK_HARD_", 0) == 0 ||
                        l.rfind("TK_TAB ", 0) == 0 || l.rfind("TK_NOTE", 0) == 0 || l.rfind("TK_EXT_CHAR", 0) == 0;
            if (!keep) continue;
            if (l.rfind("TK_TEXT \"", 0) == 0 && !v.empty() && v.back().rfind("TK_TEXT \"", 0) == 0) {
                v.back() = v.back().substr(0, v.back().size() - 1) + l.substr(9);
                continue;
            }
            v.push_back(l);
        }
        return v;
    };
    for (const char* name : {"ww2_plain.doc", "ww2_footnote.doc", "ww2_fast_saved.doc"}) {
        SCOPED_TRACE(name);
        std::string src = std::string(XLAT_SOURCE_DIR "/tests/winword/data/") + name;
        std::string out = ww_scratch() + "/fixture_rt.doc";
        ConversionResult r = run_conversion(test_request("winword2_import", "winword2_export", src, out));
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        WwRun a = ww_trace_file("winword2_import", src), b = ww_trace_file("winword2_import", out);
        ASSERT_EQ(b.status, 0);
        EXPECT_EQ(lines(a.trace), lines(b.trace)) << b.trace;
        EXPECT_GT(lines(a.trace).size(), 2u);
    }
}

TEST(WwExportDocument, OneGenerationRoundTripKeepsBoldAndSizeRuns)
{
    const char script[] =
        "TK_FONT_CHANGE point_size=600 face_name=\"Arial\" output_name=\"Arial\"\nTK_TEXT \"Normal \"\n"
        "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_TEXT \" then \"\n"
        "TK_FONT_CHANGE point_size=1000 face_name=\"Arial\" output_name=\"Arial\"\nTK_TEXT \"big\"\nTK_HARD_RETURN\n";
    std::string doc = script_doc(script, "winword1_export", "v1runs");
    std::string file = read_file(doc);
    ASSERT_GE(file.size(), 1024u);
    EXPECT_EQ((uint8_t)file[0] | (uint8_t)file[1] << 8, 0xA59B);
    WwRun back = ww_trace_file("winword1_import", doc);
    ASSERT_EQ(back.status, 0) << back.result.message;
    auto runs = ww_only(back.trace, {"TK_ATTR_", "TK_TEXT", "TK_FONT_CHANGE"});
    std::vector<std::string> texts;
    bool big = false;
    for (const std::string& l : runs) {
        if (l.rfind("TK_FONT_CHANGE", 0) == 0) big = l.find("point_size=1000") != std::string::npos;
        if (l.rfind("TK_TEXT", 0) == 0 && big) texts.push_back("big:" + l);
        else if (l.rfind("TK_FONT", 0) != 0) texts.push_back(l);
    }
    std::vector<std::string> expected = {"TK_TEXT \"Normal \"", "TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_TEXT \"bold\"",
                                         "TK_ATTR_OFF len=1 attr=ATTR_BOLD", "TK_TEXT \" then \"", "big:TK_TEXT \"big\""};
    EXPECT_EQ(texts, expected) << back.trace;
}

// Parallel columns with one column break become a one-row table of three cells, the third empty.
TEST(WwExportDocument, ParallelColumnsBecomeAOneRowTable)
{
    const char script[] =
        "TK_TEXT \"Intro\"\nTK_HARD_RETURN\nTK_DEF_COLUMNS count_flags=0x43 edges=[1200,3600,4800,7200,8400,10800]\n"
        "TK_COLUMNS_ON\nTK_TEXT \"Colone\"\nTK_HARD_PAGE\nTK_TEXT \"Coltwo\"\nTK_COLUMNS_OFF\nTK_TEXT \"After\"\nTK_HARD_RETURN\n";
    for (const char* g : {"2", "1"}) {
        SCOPED_TRACE(g);
        std::string doc = script_doc(script, std::string("winword") + g + "_export", std::string("parallel") + g);
        WwRun back = ww_trace_file(std::string("winword") + g + "_import", doc);
        ASSERT_EQ(back.status, 0);
        EXPECT_EQ(count(back.trace, "TK_TABLE_ROW"), 1u);
        EXPECT_EQ(count(back.trace, "TK_TABLE_CELL"), 3u);
        EXPECT_EQ(count(back.trace, "TK_HARD_PAGE"), 0u);
        EXPECT_LT(back.trace.find("Coltwo"), back.trace.find("TK_TABLE_OFF"));
        if (ww_have_tool("antiword")) {
            std::string aw = ww_antiword(doc);
            EXPECT_NE(aw.find("|Colone"), std::string::npos) << aw;
            EXPECT_NE(aw.find("|Coltwo"), std::string::npos);
        }
    }
}

// The row-end paragraph's codes: 2.x defines the row with code 154 and a merge word before each
// cell's four border words, 1.x with code 152, the 1.x border words and no merge words, and never
// with the shading code 155. The first row of the script has cells of span 1 and 2 (2.x merge flags
// 0, then 1 and 2) and a first cell with single borders on every side, which each generation's
// import reads back.
TEST(WwExportLayout, RowPropertiesUseEachGenerationsCodes)
{
    struct Gen {
        const char* exporter;
        const char* importer;
        uint8_t define;
        uint16_t border;
        size_t cell;  // bytes a cell
    } gens[] = {{"winword2_export", "winword2_import", 154, 0x0009, 10}, {"winword1_export", "winword1_import", 152, 0x0040, 8}};
    for (const Gen& g : gens) {
        SCOPED_TRACE(g.exporter);
        std::string f = read_file(script_doc(k_script, g.exporter, std::string("rows") + g.exporter));
        ASSERT_GE(f.size(), 0xB0u);
        uint32_t bins = w32(f, 0xA6), size = w16(f, 0xAA);
        ASSERT_GE(size, 10u);
        ASSERT_LE(bins + size, f.size());
        uint32_t pages = (size - 4) / 6;
        std::vector<std::string> rows;  // the codes after 24 1 25 1 of each row-end paragraph
        for (uint32_t k = 0; k < pages; ++k) {
            size_t page = (size_t)w16(f, bins + 4 * (pages + 1) + 2 * k) * 512;
            ASSERT_LE(page + 512, f.size());
            uint8_t runs = (uint8_t)f[page + 511];
            for (uint8_t i = 0; i < runs; ++i) {
                size_t at = (size_t)(uint8_t)f[page + 4 * (runs + 1) + i] * 2;
                if (!at) continue;
                std::string delta = f.substr(page + at + 1 + 7, 2 * (uint8_t)f[page + at] - 7);
                size_t row = delta.find(std::string("\x18\x01\x19\x01", 4));
                if (row != std::string::npos) rows.push_back(delta.substr(row + 4));
            }
        }
        ASSERT_EQ(rows.size(), 2u);
        for (const std::string& codes : rows) {
            size_t at = 0;
            while (at + 3 <= codes.size() && (uint8_t)codes[at] != g.define) {
                uint8_t c = (uint8_t)codes[at];
                ASSERT_TRUE(c == 146 || c == 147 || c == 148 || c == 153) << (int)c;  // 16-bit operands
                at += 3;
            }
            ASSERT_LT(at + 3, codes.size());
            // The length word is the operand's length + 1, as readers take it.
            uint16_t L = (uint16_t)(w16(codes, at + 1) - 1);
            ASSERT_LE(at + 3 + L, codes.size());
            std::string op = codes.substr(at + 3, L);
            EXPECT_EQ((uint8_t)op[0], 3u);  // three cells, four edges
            size_t desc = 1 + 2 * 4, words = g.cell - 8;  // words: the merge word's bytes
            // The script borders the first cell only; the zero words after the last set one are
            // dropped (2.x keeps the merge words up to the last non-zero one).
            bool merged = &codes == &rows[0] && words;
            ASSERT_EQ(op.size(), desc + (merged ? 22 : g.cell));
            for (size_t side = 0; side < 4; ++side) EXPECT_EQ(w16(op, desc + words + 2 * side), g.border) << side;
            if (merged) {
                EXPECT_EQ(w16(op, desc), 0u);
                EXPECT_EQ(w16(op, desc + 10), 1u);
                EXPECT_EQ(w16(op, desc + 20), 2u);
            }
            std::string rest = codes.substr(at + 3 + L);
            if (!rest.empty()) {
                EXPECT_NE((uint8_t)rest[0], 155u);
            }
        }
        WwRun back = ww_trace_file(g.importer, ww_scratch() + "/rows" + g.exporter + ".doc");
        ASSERT_EQ(back.status, 0) << back.result.message;
        auto rowlines = ww_only(back.trace, {"TK_TABLE_ROW"});
        ASSERT_EQ(rowlines.size(), 2u);
        EXPECT_NE(rowlines[0].find("border=[0x0909]"), std::string::npos) << rowlines[0];
    }
}

// ---- the file's layout ------------------------------------------------------------------------------

TEST(WwExportLayout, TheEmptyDocumentIsLaidOutAsSpecified)
{
    struct Gen {
        const char* exporter;
        size_t header, shift, dop;
        uint16_t ident;
        uint32_t fonts;
    } gens[] = {{"winword2_export", 326, 0, 58, 0xA5DB, 40}, {"winword1_export", 314, 12, 66, 0xA59B, 0}};
    for (const Gen& g : gens) {
        SCOPED_TRACE(g.exporter);
        std::string f = read_file(script_doc("", g.exporter, std::string("empty") + g.exporter));
        ASSERT_GE(f.size(), 1536u);
        EXPECT_EQ(w16(f, 0), g.ident);
        for (size_t i = g.header; i < 384; ++i) EXPECT_EQ(f[i], 0) << i;
        EXPECT_EQ(w32(f, 0x18), 384u);
        EXPECT_EQ(w32(f, 0x1C), 386u);
        EXPECT_EQ(w32(f, 0x34), 2u);  // main_length: the two paragraph-mark bytes
        EXPECT_EQ(w32(f, 0x20), f.size());
        EXPECT_EQ(f.substr(384, 2), "\r\n");
        // One section record after the text, padding to 512, a character page, a paragraph page.
        EXPECT_EQ(w16(f, 0x142 - g.shift), 1u);
        EXPECT_EQ(w16(f, 0x144 - g.shift), 1u);
        EXPECT_EQ(w16(f, 0x13E - g.shift), 1u);
        EXPECT_EQ(w16(f, 0x140 - g.shift), 2u);
        // The section record: 117 with break kind 0, and in 2.x the left and right margins of 1440.
        EXPECT_EQ((uint8_t)f[386], g.shift ? 2u : 8u);
        EXPECT_EQ((uint8_t)f[387], 117u);
        EXPECT_EQ((uint8_t)f[388], 0u);
        if (!g.shift) {
            EXPECT_EQ(f.substr(389, 6), std::string("\x8d\xa0\x05\x8e\xa0\x05", 6));
        }
        EXPECT_EQ(w32(f, 512), 384u);
        EXPECT_EQ(w32(f, 1024), 384u);
        EXPECT_EQ(w32(f, 1024 + 4), 386u);
        // The tables from 1536 on: style sheet first, then the note tables of 4 and 8 bytes.
        EXPECT_EQ(w32(f, 0x5E), 1536u);
        EXPECT_EQ(w32(f, 0x58), 1536u);
        EXPECT_EQ(w16(f, 0x64 + 4), 4u);
        EXPECT_EQ(w16(f, 0x6A + 4), 8u);
        EXPECT_EQ(w32(f, w32(f, 0x64)), 2u);
        EXPECT_EQ(w16(f, 0x7C + 4), 14u);  // sections: 0, 2 and one 6-byte entry
        EXPECT_EQ(w32(f, w32(f, 0x7C) + 4), 2u);
        EXPECT_EQ(w32(f, w32(f, 0x7C) + 10), 386u);
        EXPECT_EQ(w16(f, 0x9A + 4), 0u);    // no headers
        EXPECT_EQ(w16(f, 0xB8 + 4), 0u);    // no fields
        EXPECT_EQ(w16(f, 0xD6 + 4), 0u);    // no bookmarks
        EXPECT_EQ(w16(f, 0xB2 + 4), g.fonts);
        EXPECT_EQ(w16(f, 0x112 - g.shift + 4), g.dop);
        EXPECT_EQ(w16(f, 0x118 - g.shift + 4), 0u);  // no summary
        EXPECT_EQ(w32(f, 0x112 - g.shift) + g.dop, f.size());
        // Absent tables after the bookmarks point at the document properties.
        EXPECT_EQ(w32(f, 0x11E - g.shift), w32(f, 0x112 - g.shift));
        EXPECT_EQ(w32(f, 0xE8), w32(f, 0x112 - g.shift));
    }
}

// The 2.x empty document, byte for byte: header block, the closing paragraph mark, one section
// record, a character and a paragraph page, then the tables in their order.
TEST(WwExportLayout, TheEmptyDocumentMatchesItsLayoutByteForByte)
{
    std::string want(1779, '\0');
    auto p16 = [&](size_t at, uint16_t v) { want[at] = (char)v, want[at + 1] = (char)(v >> 8); };
    auto p32 = [&](size_t at, uint32_t v) { p16(at, (uint16_t)v), p16(at + 2, (uint16_t)(v >> 16)); };
    auto put = [&](size_t at, const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < b.size(); ++i) want[at + i] = (char)b[i];
    };
    auto entry = [&](uint16_t off, uint32_t pos, uint16_t size) { p32(off, pos), p16(off + 4, size); };
    p16(0, 0xA5DB), p16(2, 45), p16(4, 0x4078), p16(0x0C, 45);
    p32(0x18, 384), p32(0x1C, 386), p32(0x20, 1779), p32(0x34, 2);
    entry(0x58, 1536, 99), entry(0x5E, 1536, 99), entry(0x64, 1635, 4), entry(0x6A, 1639, 8);
    entry(0x70, 1639, 0), entry(0x76, 1639, 0), entry(0x7C, 1647, 14);
    for (uint16_t off : {0x82, 0x88, 0x8E, 0x94, 0x9A, 0xAC}) entry(off, 1661, 0);
    entry(0xA0, 1661, 10), entry(0xA6, 1671, 10), entry(0xB2, 1681, 40);
    for (uint16_t off = 0xB8; off <= 0x136; off = (uint16_t)(off + 6)) entry(off, 1721, 0);
    entry(0x112, 1721, 58), entry(0x118, 1779, 0);
    p16(0x13E, 1), p16(0x140, 2), p16(0x142, 1), p16(0x144, 1);
    put(384, {13, 10, 8, 117, 0, 141, 0xA0, 5, 142, 0xA0, 5});
    // Character page: 384..386 with the text's delta against the normal style (font 2, 12 points).
    p32(512, 384), p32(516, 386), want[520] = (char)251, want[1023] = 1;
    put(512 + 502, {7, 0, 0, 0x06, 0, 2, 0, 24});  // the size's high byte equals the normal style's
    // Paragraph page: style 0, one line of 9360 twips.
    p32(1024, 384), p32(1028, 386), want[1032] = (char)250, want[1535] = 1;
    put(1024 + 500, {4, 0, 0, 1, 0x90, 0x24, 235, 0});
    put(1536, {14, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 24, 0});
    for (int i = 0; i < 14; ++i) want[1536 + 21 + i] = (char)0xFF;
    put(1536 + 35, {7, 0, 0, 6, 0, 0, 0, 20, 24, 0});
    for (int i = 0; i < 14; ++i) want[1536 + 45 + i] = (char)0xFF;
    put(1536 + 59, {7, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0xF2, 0, 0xF3, 0, 0, 0, 0xF5, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                    0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xDE});
    put(1635, {2, 0, 0, 0});                                             // footnote references
    put(1647, {0, 0, 0, 0, 2, 0, 0, 0, 0x11, 0, 0x82, 1, 0, 0});         // sections
    put(1661, {0x80, 1, 0, 0, 0x82, 1, 0, 0, 1, 0, 0x80, 1, 0, 0, 0x82, 1, 0, 0, 2, 0});  // bins
    std::string fonts = std::string("\x28\0\x12\x16\0Times New Roman\0\x09\x16\x02Symbol\0\x08\x26\0Arial\0", 40);
    for (size_t i = 0; i < fonts.size(); ++i) want[1681 + i] = fonts[i];
    put(1721, {0x20, 0, 2, 0, 1, 4, 0, 0, 0, 0, 0xD0, 2, 0, 0, 0x90, 0});
    std::string got = read_file(script_doc("", "winword2_export", "empty_bytes"));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ((uint8_t)got[i], (uint8_t)want[i]) << "byte " << i;
}

TEST(WwExportLayout, ManyRunsFillSeveralPropertyPagesAndComeBack)
{
    std::string script;
    for (int i = 0; i < 600; ++i)
        script += "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"b" + std::to_string(i) + "\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_TEXT \" p \"\n" +
                  (i % 10 == 9 ? "TK_PAGEFMT_JUSTIFY mode=2\nTK_HARD_RETURN\nTK_PAGEFMT_JUSTIFY mode=0\n" : "");
    script += "TK_HARD_RETURN\n";
    std::string doc = script_doc(script, "winword2_export", "manyruns");
    std::string f = read_file(doc);
    EXPECT_GT(w16(f, 0x142), 10u);  // character pages
    EXPECT_GT(w16(f, 0x144), 0u);
    WwRun back = ww_trace_file("winword2_import", doc);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(count(back.trace, "TK_ATTR_ON len=1 attr=ATTR_BOLD"), 600u);
    EXPECT_EQ(count(back.trace, "TK_TEXT \"b599\""), 1u);
}

// More sections than the section table's 16-bit size holds: the later ones join the last, and
// every word still comes back.
TEST(WwExportLayout, SectionsBeyondTheTablesRoomJoinTheLastOne)
{
    std::string script;
    for (int i = 0; i < 7000; ++i)
        script += "TK_TEXT \"w" + std::to_string(i) + "\"\nTK_HARD_RETURN\nTK_PAGEFMT_LR_MARGINS left=" +
                  std::to_string(1200 + (i % 2) * 100) + " right=1200\n";
    std::string doc = script_doc(script, "winword2_export", "sections");
    std::string f = read_file(doc);
    uint16_t size = w16(f, 0x7C + 4);
    EXPECT_EQ((size - 4) % 10, 0u);
    EXPECT_GE(size, 50000u);
    WwRun back = ww_trace_file("winword2_import", doc);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(count(back.trace, "TK_TEXT \"w"), 7000u);
    EXPECT_EQ(count(back.trace, "TK_TEXT \"w6999\""), 1u);
}

// ---- pictures and failures ---------------------------------------------------------------------------

TEST(WwExportPictures, AFailedConversionKeepsTheTextAndWritesNoPictureCharacter)
{
    Source s = {"wordperfect5_import", XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data/images5.wp"};
    ConversionResult r;
    std::string doc = convert(s, "winword2_export", &r);
    EXPECT_EQ(status_low(r.status), ST_OBJECT_FAILED);  // the WordPerfect pictures have no metafile form
    EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
    std::string f = read_file(doc);
    uint32_t main = w32(f, 0x34);
    EXPECT_EQ(f.substr(384, main).find('\x01'), std::string::npos);
    EXPECT_EQ(w16(f, 0x0A) & 0x0008, 0);
    WwRun back = ww_trace_file("winword2_import", doc);
    EXPECT_EQ(back.status, 0);
}

TEST(WwExportPictures, AMetafileComesBackWithItsRecord)
{
    // A minimal metafile: the 18-byte header and the end record.
    std::string hex = "010009000003"
                      "0c000000"
                      "0000"
                      "03000000"
                      "0000"
                      "030000000000";
    std::string rtf = "{\\rtf1\\ansi Before {\\pict\\wmetafile8\\picw100\\pich100\\picwgoal1440\\pichgoal720 " + hex +
                      "} after\\par}";
    std::string in = ww_scratch() + "/pic.rtf", out = ww_scratch() + "/pic.doc";
    write_file(in, rtf);
    for (const char* g : {"2", "1"}) {
        SCOPED_TRACE(g);
        ConversionResult r = run_conversion(test_request("rtf_import", std::string("winword") + g + "_export", in, out));
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
        std::string f = read_file(out);
        EXPECT_EQ(w16(f, 0x0A) & 0x0008, 0x0008);
        WwOptions o;
        o.flags_set = true;
        o.export_flags = DRV_PICTURES;
        WwRun back = ww_trace_file(std::string("winword") + g + "_import", out, o);
        ASSERT_EQ(back.status, 0);
        EXPECT_NE(back.trace.find("TK_DOC_PICTURE"), std::string::npos) << back.trace;
        EXPECT_NE(back.trace.find("TK_BOX_FIGURE"), std::string::npos);
        EXPECT_NE(back.trace.find("after"), std::string::npos);
    }
}

// An embedded object handed over in a stream: an EMBED field whose separator points at the
// object's record, kept apart from the picture area.
TEST(WwExportPictures, AnObjectBecomesAnEmbedFieldWithItsRecord)
{
    const char script[] =
        "TK_TEXT \"Before\"\nTK_DOC_OBJECT stream=34 count=1\n"
        "  | 06006f626a31000016000000010500000200000006000000" "5061696e740041424344\n"
        "TK_BOX_USER object_flag=1 width=1200 height=600\nTK_BOX_USER\nTK_TEXT \"After\"\nTK_HARD_RETURN\n";
    ConversionResult r;
    std::string f = read_file(script_doc(script, "winword2_export", "object", &r));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
    size_t at = f.find("\x13" "EMBED Paint \\s \\* mergeformat\x14\x15");
    ASSERT_NE(at, std::string::npos);
    uint32_t fields = w32(f, 0xB8);
    EXPECT_EQ(w16(f, 0xB8 + 4), 4u * 4 + 6u);  // three field characters
    EXPECT_EQ((uint8_t)f[fields + 16 + 1], 58u);
    // The object record: its length, header length 8, then the object's bytes.
    size_t rec = f.find(std::string("\x1e\0\0\0\x08\0\x03\0\x01\x05", 10));
    ASSERT_NE(rec, std::string::npos);
    EXPECT_EQ(f.substr(rec + 8 + 18, 4), "ABCD");
    EXPECT_EQ(f.substr(384, w32(f, 0x34)).find('\x01'), std::string::npos);  // no picture without a record
}

TEST(WwExportFailures, EveryFailedWriteOrAllocationIsReturned)
{
    for (const char* exporter : {"winword2_export", "winword1_export"}) {
        ConversionResult clean;
        script_doc(k_script, exporter, "faults", &clean);
        ASSERT_TRUE(conversion_succeeded(clean.status));
        for (int kind = 0; kind < 2; ++kind) {
            uint32_t total = kind ? clean.writes : clean.allocations;
            for (uint32_t n = 1; n <= total; n += (total > 200 ? 7 : 1)) {
                SCOPED_TRACE(std::string(exporter) + (kind ? " write " : " allocation ") + std::to_string(n));
                FaultPlan p;
                (kind ? p.fail_write : p.fail_allocation) = n;
                ConversionResult r;
                script_doc(k_script, exporter, "faults", &r, p);
                EXPECT_FALSE(conversion_succeeded(r.status));
                EXPECT_EQ(r.leaked_blocks + r.bad_releases, 0u);
            }
        }
    }
}

}  // namespace
