// wp6_samples_test.cpp - real WordPerfect 6.x documents: the import keeps the words that wpd2text
// reads from them, and what the export writes of them (and of 5.x and plain text) reads back in
// wpd2text, LibreOffice and our own import with the same words.
#include <cstring>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <map>

#include "wp6_test_util.h"

namespace {

std::vector<std::string> samples()
{
    std::string c = XLAT_CORPUS_DIR;
    return {c + "/wordperfect6/testWordPerfect_6_61.wpd", c + "/wordperfect6/feature_test.wpd",
            c + "/wordperfect6/header_footer.wpd", "/usr/share/doc/wp2latex/examples/chars6.wp"};
}

bool need(const std::string& tool)
{
    if (have_tool(tool)) return true;
    if (getenv("CI")) ADD_FAILURE() << tool << " is missing";
    else printf("SKIPPED: %s is not installed\n", tool.c_str());
    return false;
}

std::string reader_text(const std::string& command)
{
    std::string out;
    run_command(command + " 2>/dev/null", &out);
    return out;
}

// The text of a file as an import puts it: headers, footers and notes included.
std::string our_text(const std::string& import, const std::string& path)
{
    std::string out = scratch6() + "/ours.trace";
    ConversionRequest rq = test_request(import, "token_trace", path, out);
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << path << ": " << status_name(r.status);
    EXPECT_EQ(r.leaked_blocks, 0u) << path;
    return trace_text(read_file(out));
}

Status export_file(const std::string& import, const std::string& path, const std::string& out, bool* pictures_lost = nullptr)
{
    ConversionRequest rq = test_request(import, "wordperfect6_export", path, out);
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(r.leaked_blocks, 0u) << path;
    if (pictures_lost) {
        *pictures_lost = false;
        for (const ConversionLoss& l : r.losses) *pictures_lost = *pictures_lost || l.kind == ST_OBJECT_FAILED;
    }
    return status_low(r.status);
}

// Words made of ASCII letters and digits only: readers differ in how they write the other characters.
std::vector<std::string> plain_words(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& w : words_of(text)) {
        bool plain = true;
        for (unsigned char c : w) plain = plain && c < 0x80;
        if (plain) out.push_back(w);
    }
    return out;
}

TEST(Wp6Samples, ImportKeepsTheWordsWpd2textReads)
{
    if (!need("wpd2text")) return;
    for (const std::string& f : samples()) {
        if (!file_exists(f)) {
            if (f[0] == '/' && f.find("wp2latex") != std::string::npos && !need("wp2latex")) continue;
            continue;
        }
        std::vector<std::string> want = plain_words(reader_text("wpd2text '" + f + "'"));
        std::vector<std::string> got = plain_words(our_text("wordperfect6_import", f));
        EXPECT_GE(word_share(want, got), 0.99) << f;
        EXPECT_GE(word_share(got, want), 0.97) << f;
    }
}

TEST(Wp6Samples, FeatureTestCarriesItsFormatting)
{
    Wp6Run run = wp6_trace_file(std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd");
    ASSERT_EQ(run.status, ST_OK);
    for (const char* want : {"TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_ITALIC", "TK_ATTR_ON attr=ATTR_UNDERLINE",
                             "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_DEF_TABLE",
                             "TK_COLUMNS_ON", "TK_COLUMNS_OFF", "output_name=\"Arial\"", "point_size=900"})
        EXPECT_NE(run.trace.find(want), std::string::npos) << want;
}

TEST(Wp6Samples, ExportReadsBackInWpd2textAndOurImport)
{
    if (!need("wpd2text")) return;
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string& f : samples())
        if (file_exists(f)) inputs.push_back({"wordperfect6_import", f});
    inputs.push_back({"wordperfect5_import", std::string(XLAT_CORPUS_DIR) + "/wordperfect51/testWordPerfect_51_52.doc"});
    std::string plain = scratch6() + "/plain.txt";
    write_file(plain, "First line of plain text.\nSecond line, with commas; and more words.\n");
    inputs.push_back({"plain_text_import", plain});
    int n = 0;
    for (const auto& in : inputs) {
        std::string out = scratch6() + "/rt" + std::to_string(n++) + ".wpd";
        ASSERT_EQ(export_file(in.first, in.second, out), ST_OK) << in.second;
        std::vector<std::string> want = plain_words(our_text(in.first, in.second));
        EXPECT_GE(word_share(want, plain_words(reader_text("wpd2text '" + out + "'"))), 0.99) << in.second;
        EXPECT_GE(word_share(want, plain_words(our_text("wordperfect6_import", out))), 0.99) << in.second;
    }
}

// The real documents of the other formats we import: converted to 6.x, wpd2text and our import
// read back the words our import of the original gives (a breakable hyphen separates words in our
// text, a '-' in the reader's, so both split there; a comment inside a word joins it for a reader).
TEST(Wp6Samples, EveryCorpusDocumentReadsBackInWpd2text)
{
    if (!need("wpd2text")) return;
    const std::pair<const char*, const char*> inputs[] = {
        {"amipro_import", "amipro/testAmiPro30.sam"},       {"dca_import", "dca/testIBM_DCA.rft"},
        {"rtf_import", "rtf/testRTF.rtf"},                  {"winword2_import", "winword2/NEWSSLID.DOC"},
        {"winword6_import", "winword6/Word6_sections2.doc"}, {"winword6_import", "winword6/resume_57843.doc"},
        {"winword6_import", "winword6/wv-95list.doc"},      {"worddos_import", "worddos/register_worddos4.doc"},
        {"wordperfect42_import", "wordperfect42/testWordPerfect_42.doc"},
        {"wordstar_import", "wordstar/SAMPLE.WS"},          {"wordstar_import", "wordstar/BOLD.WS"},
        {"write_import", "write/README_write3.wri"},        {"write_import", "write/testWindowsWrite.wri"},
    };
    auto words = [](std::string text) {
        for (char& c : text)
            if (c == '-') c = ' ';
        return plain_words(text);
    };
    int n = 0;
    for (const auto& in : inputs) {
        std::string src = std::string(XLAT_CORPUS_DIR) + "/" + in.second;
        std::string out = scratch6() + "/corpus" + std::to_string(n++) + ".wpd";
        ASSERT_EQ(export_file(in.first, src, out), ST_OK) << in.second;
        std::vector<std::string> want = words(our_text(in.first, src));
        EXPECT_GT(want.size(), 2u) << in.second;
        EXPECT_GE(word_share(want, words(reader_text("wpd2text '" + out + "'"))), 0.97) << in.second;
        EXPECT_GE(word_share(want, words(our_text("wordperfect6_import", out))), 0.99) << in.second;
    }
}

// What wpd2raw shows of a document's layout: page size and margins, fonts, attribute spans,
// headers, footers, notes, tables, cell fills and lines and columns, counted.
std::map<std::string, int> layout_of(const std::string& path)
{
    std::string raw = reader_text("wpd2raw '" + path + "'");
    std::map<std::string, int> out;
    for (size_t at = raw.find("openPageSpan("); at != std::string::npos; at = raw.find("openPageSpan(", at + 1)) {
        std::string span = raw.substr(at, raw.find(')', at) - at);
        size_t last = span.find(", librevenge:is-last-page-span");
        if (last != std::string::npos) span.erase(last, span.find(", style:", last) - last);
        ++out[span];
    }
    for (const char* k : {"openHeader", "openFooter", "openFootnote", "openEndnote", "openTable(", "openTableCell",
                          "fo:font-weight: bold", "fo:font-style: italic", "style:text-underline-type: single",
                          "style:columns"}) {
        int n = 0;
        for (size_t at = raw.find(k); at != std::string::npos; at = raw.find(k, at + 1)) ++n;
        out[k] = n;
    }
    // Each cell's background and lines, in the order of the cells.
    int cell = 0;
    for (size_t at = raw.find("openTableCell("); at != std::string::npos; at = raw.find("openTableCell(", at + 1)) {
        std::string look = raw.substr(at, raw.find(')', at) - at);
        size_t column = look.find(", librevenge:column");
        if (column != std::string::npos) look.erase(column);
        ++out["cell " + std::to_string(cell++) + " " + look];
    }
    for (size_t at = raw.find("style:font-name: "); at != std::string::npos; at = raw.find("style:font-name: ", at + 1)) {
        size_t from = at + 17, to = raw.find_first_of(",)", from);
        out["font " + raw.substr(from, to - from)] = 1;
    }
    return out;
}

TEST(Wp6Samples, ExportKeepsTheLayoutWpd2rawShows)
{
    if (!need("wpd2raw")) return;
    std::string c = XLAT_CORPUS_DIR;
    int n = 0;
    for (const char* f : {"/wordperfect6/feature_test.wpd", "/wordperfect6/header_footer.wpd",
                          "/wordperfect6/testWordPerfect_6_61.wpd"}) {
        std::string in = c + f, out = scratch6() + "/layout" + std::to_string(n++) + ".wpd";
        ASSERT_EQ(export_file("wordperfect6_import", in, out), ST_OK) << f;
        std::map<std::string, int> want = layout_of(in);
        EXPECT_GT(want.size(), 10u) << f;
        EXPECT_EQ(layout_of(out), want) << f;
    }
}

// Every WordPerfect 5.x sample that is not locked: wpd2text and wp2latex read from what the export
// makes of it the words they read from the sample itself.
TEST(Wp6Samples, EveryWordPerfect5SampleReadsBackInReaders)
{
    if (!need("wpd2text") || !need("wp2latex")) return;
    std::string dir = "/usr/share/doc/wp2latex/examples";
    std::string list;
    run_command("ls '" + dir + "' 2>/dev/null", &list);
    int checked = 0;
    for (const std::string& name : lines_of(list)) {
        std::string in = dir + "/" + name;
        std::string head = read_file(in).substr(0, 16);
        if (head.size() < 16 || head.compare(0, 4, "\xFFWPC") != 0 || head[10] != 0) continue;  // 5.x only
        std::string out = scratch6() + "/five.wpd";
        bool pictures_lost = false;
        Status s = export_file("wordperfect5_import", in, out, &pictures_lost);
        if (s == ST_PROTECTED) continue;
        ASSERT_EQ(s, ST_OK) << name;
        ++checked;
        std::vector<std::string> want = plain_words(reader_text("wpd2text '" + in + "'"));
        EXPECT_GE(word_share(want, plain_words(reader_text("wpd2text '" + out + "'"))), 0.94) << name;
        if (pictures_lost) continue;  // its pictures are left out (reported): their names are not in the text
        // wp2latex may leave files beside its input: it reads a copy in the scratch folder.
        std::string copy = scratch6() + "/five_src.wp", tex = scratch6() + "/five.tex", src_tex = scratch6() + "/five_src.tex";
        write_file(copy, read_file(in));
        run_command("cd '" + scratch6() + "' && wp2latex '" + out + "' -o '" + tex + "' >/dev/null 2>&1");
        run_command("cd '" + scratch6() + "' && wp2latex '" + copy + "' -o '" + src_tex + "' >/dev/null 2>&1");
        std::vector<std::string> src = plain_words(read_file(src_tex)), got = plain_words(read_file(tex));
        EXPECT_GT(got.size(), 0u) << name;
        EXPECT_GE(word_share(src, got), 0.90) << name;
    }
    EXPECT_GE(checked, 5);
}

// A trace as far as the format carries it: text runs joined (the source splits them at its own
// codes), the stored length of a font's wide name, the table's name (the engine gives its own), a
// column definition that repeats the one before (each columns-on names it again) and a row's side
// flags (the written cells name each of their lines, so no side takes the table's default) left out.
std::vector<std::string> carried(const std::string& trace)
{
    std::vector<std::string> out;
    std::string text, columns;
    auto drop = [](std::string& l, const std::string& field) {  // the field, also inside a record
        size_t at = l.find(field);
        if (at == std::string::npos) return;
        at = l.rfind(' ', at);
        if (at != std::string::npos) l.erase(at, l.find(' ', at + 1) - at);
    };
    for (std::string l : lines_of(trace)) {
        if (l.compare(0, 9, "TK_TEXT \"") == 0 && l.size() >= 10) {
            text += l.substr(9, l.size() - 10);
            continue;
        }
        if (!text.empty()) out.push_back("TK_TEXT \"" + text + "\""), text.clear();
        drop(l, "wide_name_length=");
        drop(l, "carried_539=");
        // Not carried: the printer the document was set up for (quoted names may hold spaces).
        for (const char* field : {" printer_name=\"", " printer_file=\""}) {
            size_t at = l.find(field);
            size_t close = at == std::string::npos ? at : l.find('"', at + std::strlen(field));
            if (close != std::string::npos) l.erase(at, close + 1 - at);
        }
        size_t words = l.find(" border_bytes="), border = l.find(" border=[");
        if (l.compare(0, 12, "TK_TABLE_ROW") == 0 && words != std::string::npos && border != std::string::npos) {
            size_t keep = (size_t)std::atoi(l.c_str() + words + 14) / 2, at = border + 9;
            for (size_t i = 0; i < keep && at != std::string::npos; ++i) at = l.find(',', at + 1);
            if (at != std::string::npos) l.erase(at, l.find(']', at) - at);
        }
        if (l.compare(0, 14, "TK_DEF_COLUMNS") == 0) {
            if (l == columns) continue;
            columns = l;
        }
        out.push_back(l);
    }
    if (!text.empty()) out.push_back("TK_TEXT \"" + text + "\"");
    return out;
}

TEST(Wp6Samples, RoundTripKeepsTheTokensTheFormatCarries)
{
    std::string c = XLAT_CORPUS_DIR;
    for (const char* f : {"/wordperfect6/feature_test.wpd", "/wordperfect6/header_footer.wpd"}) {
        std::string in = c + f, out = scratch6() + "/again.wpd";
        ASSERT_EQ(export_file("wordperfect6_import", in, out), ST_OK) << f;
        Wp6Run first = wp6_trace_file(in, DRV_PICTURES | DRV_STYLES | DRV_OBJECTS, true);
        Wp6Run again = wp6_trace_file(out, DRV_PICTURES | DRV_STYLES | DRV_OBJECTS, true);
        ASSERT_EQ(first.status, ST_OK) << f;
        ASSERT_EQ(again.status, ST_OK) << f;
        EXPECT_EQ(carried(again.trace), carried(first.trace)) << f;
    }
}

// The packets' span in a 6.x file: where the document area starts, and whether the packets lie one
// after another from the end of the index up to `end`.
struct Span {
    uint32_t document = 0, end = 0;
    bool packed = false;
};

Span span_of(const std::string& f)
{
    auto u16 = [&](size_t at) { return (uint32_t)(uint8_t)f[at] | (uint32_t)(uint8_t)f[at + 1] << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    Span sp;
    if (f.size() < 30) return sp;
    sp.document = u32(4);
    uint32_t count = u16(18), index_end = 16 + 14 * count, sum = 0;
    sp.end = index_end;
    for (uint32_t i = 1; i < count && 16 + 14 * (i + 1) <= f.size(); ++i) {
        uint32_t length = u32(16 + 14 * i + 6), at = u32(16 + 14 * i + 10);
        if (at < index_end || at + length > sp.document) return sp;
        sum += length;
        sp.end = std::max(sp.end, at + length);
    }
    sp.packed = sp.end - index_end == sum;
    return sp;
}

// A body past 4 MB is written where it stays, with room for the packets below it; notes that come
// only after that point outgrow the room and move the body up, to right after the packets. Either
// way wpd2text and our import read every word, the notes' too.
TEST(Wp6Samples, LargeBodyInPlaceOrMovedUp)
{
    if (!need("wpd2text")) return;
    auto paragraphs = [](std::string& rtf, int from, int to, int note_every) {
        for (int i = from; i < to; ++i) {
            rtf += "w" + std::to_string(i) + " lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod";
            if (note_every && i % note_every == 0) rtf += "{\\footnote n" + std::to_string(i) + " tempor incididunt}";
            rtf += "\\par\n";
        }
    };
    struct Case {
        const char* name;
        const char* import;
        bool gap;  // the body stayed where it was written
    } cases[] = {{"notes.rtf", "rtf_import", true}, {"late-notes.rtf", "rtf_import", false}, {"text.txt", "plain_text_import", true}};
    for (const Case& c : cases) {
        std::string src = scratch6() + "/" + c.name, out = src + ".wpd", doc;
        if (c.import == std::string("plain_text_import")) {
            for (int i = 0; i < 82000; ++i) doc += "w" + std::to_string(i) + " lorem ipsum dolor sit amet consectetur adipiscing\n";
        } else {
            doc = "{\\rtf1\\ansi ";
            if (c.gap) {
                paragraphs(doc, 0, 62000, 10);
            } else {
                paragraphs(doc, 0, 53000, 0);
                paragraphs(doc, 53000, 65000, 1);
            }
            doc += "}";
        }
        write_file(src, doc);
        ASSERT_EQ(export_file(c.import, src, out), ST_OK) << c.name;
        std::string file = read_file(out);
        Span sp = span_of(file);
        EXPECT_GT(file.size() - sp.document, 4u << 20) << c.name;
        EXPECT_TRUE(sp.packed) << c.name;
        if (c.gap) EXPECT_GT(sp.document, sp.end) << c.name;
        else EXPECT_EQ(sp.document, sp.end) << c.name;
        std::vector<std::string> want = plain_words(our_text(c.import, src));
        EXPECT_EQ(want, plain_words(our_text("wordperfect6_import", out))) << c.name;
        EXPECT_GE(word_share(want, plain_words(reader_text("wpd2text '" + out + "'"))), 0.999) << c.name;
    }
}

TEST(Wp6Samples, ExportReadsBackInLibreOffice)
{
    if (!need("soffice")) return;
    std::string dir = scratch6() + "/lo";
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
    std::string src = std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd";
    std::string out = dir + "/feature.wpd";
    ASSERT_EQ(export_file("wordperfect6_import", src, out), ST_OK);
    std::string log;
    run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore "
                "--infilter=WordPerfect --convert-to txt:Text --outdir '" + dir + "/out' '" + out + "' 2>&1", &log);
    ASSERT_EQ(log.find("Error"), std::string::npos) << log;
    std::string text = read_file(dir + "/out/feature.txt");
    ASSERT_FALSE(text.empty()) << log;
    std::vector<std::string> want = plain_words(our_text("wordperfect6_import", src));
    EXPECT_GE(word_share(want, plain_words(text)), 0.97);
}

}  // namespace
