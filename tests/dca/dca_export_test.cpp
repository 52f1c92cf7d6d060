// dca_export_test.cpp - dca_export: the framing of what it writes checked by a parser of the
// format's own (lengths chain to the end, prologue order, closing unit), text read by iconv, round
// trips through dca_import, the stream form's pages, and failed writes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include "dca_test_util.h"

namespace {

struct Field {
    size_t at;
    size_t ll;
    uint8_t cls, type;
};

// Walks the top-level fields by their lengths; format units hold parameters within their length.
bool walk_fields(const std::string& f, std::vector<Field>* out, std::string* why)
{
    size_t i = 0;
    while (i < f.size()) {
        if (i + 5 > f.size()) {
            *why = "field introducer cut at " + std::to_string(i);
            return false;
        }
        size_t ll = (unsigned char)f[i] << 8 | (unsigned char)f[i + 1];
        if (ll < 5 || i + ll > f.size()) {
            *why = "length " + std::to_string(ll) + " at " + std::to_string(i) + " runs past the end";
            return false;
        }
        out->push_back({i, ll, (uint8_t)f[i + 2], (uint8_t)f[i + 3]});
        i += ll;
    }
    return true;
}

bool is(const Field& f, int cls, int type) { return f.cls == cls && f.type == type; }

// The framing of a structured-field document as written; returns the text units' bytes.
std::string check_framing(const std::string& doc)
{
    std::vector<Field> fields;
    std::string why;
    EXPECT_TRUE(walk_fields(doc, &fields, &why)) << why;
    if (fields.size() < 4) {
        ADD_FAILURE() << "too few fields";
        return "";
    }
    EXPECT_TRUE(is(fields[0], 0xE1, 0x03) && fields[0].ll == 5);
    EXPECT_TRUE(is(fields[1], 0xE2, 0x05) && fields[1].ll == 32);
    EXPECT_EQ(doc.substr(fields[1].at + 5, 4), bytes({0x01, 0x51, 0x01, 0x00}));
    EXPECT_EQ(doc.substr(doc.size() - 11), bytes({0, 5, 0xE1, 6, 0, 0, 6, 0xE8, 7, 0, 0x0C}));
    std::string text;
    size_t k = 2;
    if (k < fields.size() && is(fields[k], 0xE9, 0x07)) k++;
    if (fields.size() > 5) {
        EXPECT_TRUE(is(fields[k], 0xE1, 0x03)) << k;
        EXPECT_TRUE(is(fields[k + 1], 0xE2, 0x01)) << k;
        // Inside the primary unit the parameters chain exactly to its end.
        std::vector<Field> params;
        std::string unit = doc.substr(fields[k + 1].at + 5, fields[k + 1].ll - 5);
        EXPECT_TRUE(walk_fields(unit, &params, &why)) << why;
        EXPECT_TRUE(params.size() >= 3 && is(params[0], 0xE5, 0x07) && is(params[1], 0xE6, 0x01) &&
                    is(params[2], 0xE6, 0x02));
    }
    for (const Field& f : fields) {
        if (is(f, 0xE8, 0x07)) text += doc.substr(f.at + 5, f.ll - 5) + "\x40";
    }
    return text;
}

std::string script_to_dca(const std::string& script, uint16_t format = 0, const FaultPlan& faults = FaultPlan(),
                          ConversionResult* result = nullptr)
{
    std::string dir = scratch_dir("dcax");
    write_file(dir + "/in.tks", script);
    ConversionRequest rq = test_request("token_script", "dca_export", dir + "/in.tks", dir + "/out.dca");
    rq.export_format = format;
    rq.faults = faults;
    ConversionResult r = run_conversion(rq);
    if (result) *result = r;
    else EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    return file_exists(dir + "/out.dca") ? read_file(dir + "/out.dca") : std::string();
}

std::string convert_file(const std::string& from, const std::string& to, const std::string& path, uint16_t out_format = 0)
{
    std::string dir = scratch_dir("dcax-" + to);
    ConversionRequest rq = test_request(from, to, path, dir + "/out");
    rq.export_format = out_format;
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << from << " -> " << to << ": " << r.message;
    EXPECT_EQ(r.leaked_blocks, 0u);
    return file_exists(dir + "/out") ? read_file(dir + "/out") : std::string();
}

std::string corpus(const std::string& rel) { return std::string(XLAT_CORPUS_DIR) + "/" + rel; }

const char k_script[] =
    "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Head page \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
    "TK_HF_FOOTER_A occurrence=1 height=200\nTK_TEXT \"Foot text\"\nTK_HF_FOOTER_A\n"
    "TK_TEXT \"Body with a note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"The note text\"\nTK_NOTE_FOOTNOTE\n"
    "TK_TEXT \" after.\"\nTK_HARD_RETURN\nTK_DISP_PARANUM level=0x81\nTK_TEXT \"numbered\"\nTK_HARD_RETURN\n"
    "TK_NOTE_FOOTNOTE\nTK_TEXT \"Second note\"\nTK_NOTE_FOOTNOTE\n"
    "TK_HARD_PAGE\nTK_TEXT \"Second page\"\n";

std::vector<std::string> body_lines(const std::string& trace)
{
    std::vector<std::string> out;
    for (const std::string& l : trace_lines(trace)) {
        if (l.rfind("TK_PAGEFMT_", 0) == 0 || l.rfind("TK_FONT_CHANGE", 0) == 0 || l.rfind("TK_SET_LINE_NUMBERING", 0) == 0)
            continue;
        out.push_back(l);
    }
    return out;
}

TEST(DcaExportFields, EmptyDocumentIsPrologueAndClosingOnly)
{
    std::string doc = script_to_dca("TK_HARD_RETURN\nTK_HARD_RETURN\n");
    std::string want = bytes({0, 5, 0xE1, 3, 0, 0, 0x20, 0xE2, 5, 0, 1, 0x51, 1, 0}) + std::string(15, '\0') +
                       bytes({0xFF, 0xFF, 0xF9, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}) +
                       bytes({0, 5, 0xE1, 6, 0, 0, 6, 0xE8, 7, 0, 0x0C});
    EXPECT_EQ(doc, want);
    // It reads back as an empty document.
    TraceRun r = dca_trace_bytes(doc);
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    EXPECT_EQ(r.trace, "");
}

TEST(DcaExportFields, FramingHeadersNotesAndNumbersSurviveTheImport)
{
    std::string doc = script_to_dca(k_script);
    std::string text = check_framing(doc);
    // The main text, then the stored units of the two notes.
    EXPECT_EQ(iconv_words(text), words_of("Body with a note after. numbered Second page The note text Second note"));
    // Notes are stored after the main text, named by their digits; the parameters flag says so.
    EXPECT_EQ((unsigned char)doc[28], 2);
    EXPECT_NE(doc.find(ebcdic("900000")), std::string::npos);
    EXPECT_NE(doc.find(ebcdic("900001")), std::string::npos);
    EXPECT_NE(doc.find(std::string("\x0B\xE1\x04\x00", 4) + ebcdic("000200")), std::string::npos);

    TraceRun r = dca_trace_bytes(doc);
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> got = body_lines(r.trace);
    std::vector<std::string> want = {
        "TK_HF_HEADER_A occurrence=1 height=400", "TK_TEXT \"Head page \"", "TK_PAGE_NUMBER", "TK_HF_HEADER_A",
        "TK_HF_HEADER_B", "TK_HF_HEADER_B",
        "TK_HF_FOOTER_A occurrence=1 height=400", "TK_TEXT \"Foot text\"", "TK_HF_FOOTER_A",
        "TK_HF_FOOTER_B", "TK_HF_FOOTER_B",
        "TK_TEXT \"Body with a note\"", "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"The note text\"", "TK_NOTE_FOOTNOTE",
        "TK_TEXT \" after.\"", "TK_HARD_RETURN", "TK_DISP_PARANUM level=0x81", "TK_TEXT \"numbered\"", "TK_HARD_RETURN",
        "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"Second note\"", "TK_NOTE_FOOTNOTE",
        "TK_HARD_PAGE", "TK_TEXT \"Second page\""};
    EXPECT_EQ(got, want) << r.trace;
}

// The bytes of the first text unit of a document made from a script.
std::string first_unit(const std::string& doc)
{
    std::vector<Field> fields;
    std::string why;
    if (!walk_fields(doc, &fields, &why)) return why;
    for (const Field& f : fields) {
        if (is(f, 0xE8, 0x07)) return doc.substr(f.at + 5, f.ll - 5);
    }
    return "";
}

TEST(DcaExportFields, TokensWriteTheirControlsAndSequences)
{
    const std::string plain_page = bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00});
    const std::string symbol_page = bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x54, 0x01, 0x03});
    struct {
        const char* name;
        const char* script;
        std::string want;  // must occur in the first text unit
        std::string absent;
    } cases[] = {
        {"centring at a position is a plain tab", "TK_TEXT \"a\"\nTK_TAB kind=0xc8 current=0 target=2400\nTK_TEXT \"b\"\n",
         ebcdic("a") + "\x05" + ebcdic("b"), ""},
        {"symbol character then a plain one", "TK_TEXT \"a\"\nTK_EXT_CHAR number=1 set=8\nTK_TEXT \"b\"\n",
         ebcdic("a") + symbol_page + "\x81" + plain_page + ebcdic("b"), ""},
        {"proportional font not in the table, at a line start", "TK_TEXT \"a\"\nTK_HARD_RETURN\n"
         "TK_FONT_CHANGE style_class=0x10 point_size=600\nTK_TEXT \"b\"\n",
         bytes({0x2B, 0xD4, 0x22, 0x05, 0, 0, 0, 159, 0, 120, 2}), ""},
        {"the same font inside a line is a set-font control", "TK_TEXT \"a\"\nTK_FONT_CHANGE style_class=0x10 point_size=600\n"
         "TK_TEXT \"b\"\n",
         ebcdic("a") + bytes({0x2B, 0xD1, 0x07, 0x05, 0, 159, 0, 120, 2}) + ebcdic("b"), ""},
        {"paragraph number without text after two tabs",
         "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TAB\nTK_TAB\nTK_DISP_PARANUM level=0x80\nTK_TEXT \"b\"\n",
         bytes({0x06, 0x39, 0x39, 0x2B, 0xD9, 0x05, 0x6A, 0x03, 0x05, 0x01, 0x2B, 0xD8, 0x04, 0x6A, 0x00, 0x02, 0x2B, 0xD8,
                0x03, 0x6E, 0x02}) + ebcdic("b"), ""},
        {"superscript by a half-line advance", "TK_TEXT \"a\"\nTK_SET_ADVANCE amount=0\nTK_TEXT \"b\"\n",
         ebcdic("a") + "\x09" + ebcdic("b"), ""},
        {"bold", "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"b\"\nTK_ATTR_OFF attr=ATTR_BOLD\n",
         bytes({0x2B, 0xD1, 0x03, 0x8A, 0x01}) + ebcdic("b") + bytes({0x2B, 0xD1, 0x02, 0x8E}), ""},
        {"hard returns before the first text are not written", "TK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"b\"\n",
         ebcdic("b"), "\x06"},
    };
    for (const auto& c : cases) {
        std::string unit = first_unit(script_to_dca(c.script));
        EXPECT_NE(unit.find(c.want), std::string::npos) << c.name;
        if (!c.absent.empty()) {
            EXPECT_EQ(unit.find(c.absent), std::string::npos) << c.name;
        }
    }
}

TEST(DcaExportFields, LongTextIsSplitIntoUnitsThatChain)
{
    std::string script;
    for (int i = 0; i < 40; i++) script += "TK_TEXT \"" + std::string(1000, 'a' + i % 26) + " \"\n";
    script += "TK_NOTE_FOOTNOTE\n";
    for (int i = 0; i < 40; i++) script += "TK_TEXT \"" + std::string(1000, 'n') + " \"\n";
    script += "TK_NOTE_FOOTNOTE\nTK_TEXT \"end\"\n";
    std::string doc = script_to_dca(script);
    std::string text = check_framing(doc);
    std::vector<Field> fields;
    std::string why;
    ASSERT_TRUE(walk_fields(doc, &fields, &why));
    int units = 0;
    for (const Field& f : fields) {
        if (is(f, 0xE8, 0x07)) {
            units++;
            EXPECT_LE(f.ll, 32767u);
        }
    }
    EXPECT_GE(units, 4);
    // The note's text, split like the main text, comes back whole inside its note.
    std::string trace = dca_trace_bytes(doc).trace;
    std::string joined;
    for (const std::string& l : trace_lines(trace)) {
        if (l.rfind("TK_TEXT \"", 0) == 0) joined += l.substr(9, l.size() - 10);
        else if (l == "TK_NOTE_FOOTNOTE") joined += "|";
    }
    std::string main_text, note_text(40 * 1001, 'n');
    for (int i = 0; i < 40; i++) main_text += std::string(1000, 'a' + i % 26) + " ";
    for (int i = 0; i < 40; i++) note_text[i * 1001 + 1000] = ' ';
    EXPECT_EQ(joined, main_text + "|" + note_text + "|end");
}

TEST(DcaExportFields, HeaderTextPastItsBufferIsDroppedNotWrittenInTheBody)
{
    std::string script = "TK_HF_HEADER_A occurrence=1 height=200\n";
    for (int i = 0; i < 5; i++) script += "TK_TEXT \"" + std::string(500, 'h') + "\"\n";
    script += "TK_HF_HEADER_A\nTK_TEXT \"body\"\n";
    std::string doc = script_to_dca(script);
    std::string text = check_framing(doc);
    EXPECT_EQ(iconv_words(text), std::vector<std::string>({"body"}));
}

// Every write the conversion makes, failed in turn, is reported (the output is written a block at
// a time, so the count of writes comes from a clean run).
TEST(DcaExportFields, FailedWriteIsReported)
{
    for (uint16_t form : {80, 81}) {
        ConversionResult clean;
        script_to_dca(k_script, form, FaultPlan(), &clean);
        ASSERT_TRUE(conversion_succeeded(clean.status)) << clean.message;
        ASSERT_GT(clean.writes, 0u);
        uint32_t step = clean.writes > 30 ? clean.writes / 30 : 1;
        for (uint32_t n = 1; n <= clean.writes; n = n + step > clean.writes && n < clean.writes ? clean.writes : n + step) {
            FaultPlan faults;
            faults.fail_write = n;
            ConversionResult r;
            script_to_dca(k_script, form, faults, &r);
            EXPECT_FALSE(conversion_succeeded(r.status)) << form << ": write " << n << " of " << clean.writes;
            EXPECT_EQ(r.leaked_blocks, 0u);
        }
    }
}

TEST(DcaExportRoundTrip, DcaAndWordPerfectKeepTheirWords)
{
    std::string dir = scratch_dir("dcax-rt");
    struct {
        const char* from;
        std::string path;
    } inputs[] = {{"dca_import", corpus("dca/testIBM_DCA.rft")},
                  {"wordperfect5_import", corpus("wordperfect51/testWordPerfect_51_52.doc")}};
    for (const auto& in : inputs) {
        std::string direct = convert_file(in.from, "plain_text_export", in.path);
        std::string dca = convert_file(in.from, "dca_export", in.path);
        check_framing(dca);
        write_file(dir + "/rt.dca", dca);
        std::string back = convert_file("dca_import", "plain_text_export", dir + "/rt.dca");
        EXPECT_EQ(words_of(back), words_of(direct)) << in.from;
        EXPECT_GT(words_of(back).size(), 20u);
    }
}

#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!have_tool(name)) {                                      \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

TEST(DcaExportRoundTrip, WordPerfectThroughDcaIntoRtfReadByLibreOffice)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("dcax-lo");
    std::string wp = corpus("wordperfect51/testWordPerfect_51_52.doc");
    write_file(dir + "/doc.dca", convert_file("wordperfect5_import", "dca_export", wp));
    ConversionResult r = run_conversion(test_request("dca_import", "rtf_export", dir + "/doc.dca", dir + "/doc.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    run_command("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                "/profile --headless --norestore --infilter=\"Rich Text Format\" --convert-to txt:Text --outdir " + dir +
                " doc.rtf >/dev/null 2>&1");
    ASSERT_TRUE(file_exists(dir + "/doc.txt"));
    std::string lo = read_file(dir + "/doc.txt");
    EXPECT_EQ(words_of(lo.substr(lo.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0)),
              words_of(convert_file("wordperfect5_import", "plain_text_export", wp)));
}

// A font change inside a line keeps the line whole, and typographic quotes and dashes the code page
// lacks come back as their plain forms beside the words they belong to.
TEST(DcaExportFields, MidLineFontChangeAndTypographicMarksKeepTheWords)
{
    std::string script = "TK_TEXT \"an entry (\"\nTK_FONT_CHANGE char_width=144\nTK_TEXT \"Init\"\n"
                         "TK_FONT_CHANGE char_width=120\nTK_TEXT \") point\"\nTK_HARD_RETURN\n"
                         "TK_EXT_CHAR number=32 set=4\nTK_TEXT \"quoted\"\nTK_EXT_CHAR number=31 set=4\nTK_TEXT \" host\"\n"
                         "TK_EXT_CHAR number=28 set=4\nTK_TEXT \"s\"\nTK_EXT_CHAR number=34 set=4\nTK_TEXT \"end\"\n";
    std::string doc = script_to_dca(script);
    check_framing(doc);
    TraceRun back = dca_text_bytes(doc);
    EXPECT_EQ(words_of(back.trace), words_of("an entry (Init) point \"quoted\" host's-end")) << back.trace;
}

// ---- control-sequence stream ---------------------------------------------------------------------

std::string strip_sequences(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0x2B && i + 2 < s.size()) {
            i += 1 + (unsigned char)s[i + 2];
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

TEST(DcaExportStream, PagesWithHeadersFootersAndNumbers)
{
    std::string script =
        "TK_SET_PAGE_NUMBER number=1\n"
        "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Page \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
        "TK_HF_FOOTER_A occurrence=1 height=200\nTK_TEXT \"Foot\"\nTK_HF_FOOTER_A\n"
        "TK_TEXT \"one\"\nTK_HARD_PAGE\nTK_TEXT \"two\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"dropped\"\nTK_NOTE_FOOTNOTE\n";
    std::string out = script_to_dca(script, 81);
    ASSERT_EQ(out.substr(0, 6), bytes({0x2B, 0xD2, 0x04, 0x85, 0, 0}));
    std::string text = strip_sequences(out);
    // Page 2 (the counter started at 1 and counts up when a page starts), then page 3.
    std::string page2 = ebcdic("Page 2") + "\x06\x06" + ebcdic("one");
    EXPECT_NE(text.find(page2), std::string::npos);
    EXPECT_NE(text.find(ebcdic("Page 3") + "\x06\x06" + ebcdic("two")), std::string::npos);
    EXPECT_EQ(text.find(ebcdic("dropped")), std::string::npos);
    // Each page ends with line ends up to the footer, the footer and a form feed.
    size_t foot = text.find(ebcdic("Foot") + "\x0C");
    ASSERT_NE(foot, std::string::npos);
    EXPECT_GT(text.rfind(std::string(20, '\x06'), foot), text.find(ebcdic("one")));
    EXPECT_EQ(text.back(), '\x0C');
    std::vector<std::string> words = iconv_words(out);
    EXPECT_EQ(words, words_of("Page 2 one Foot Page 3 two Foot"));
    // The stream reads back.
    EXPECT_EQ(words_of(dca_text_bytes(out, 81).trace), words);
}

TEST(DcaExportStream, ZeroLineHeightAndSpacingStillPaginate)
{
    std::string script = "TK_PAGEFMT_LINE_HEIGHT height=0\nTK_PAGEFMT_LINE_SPACING spacing=0\n"
                         "TK_HF_FOOTER_A occurrence=1 height=200\nTK_TEXT \"Foot\"\nTK_HF_FOOTER_A\n"
                         "TK_TEXT \"body\"\nTK_HARD_RETURN\nTK_HARD_PAGE\nTK_TEXT \"more\"\n";
    std::string out = script_to_dca(script, 81);
    EXPECT_EQ(iconv_words(out), words_of("body Foot more Foot"));
    EXPECT_EQ(out.back(), '\x0C');
}

// Table cells and rows end lines in both forms: the words of two cells never run together.
TEST(DcaExportStream, TableCellsKeepTheirWordsApart)
{
    std::string script = "TK_TEXT \"before\"\nTK_HARD_RETURN\n"
                         "TK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"one\"\nTK_TABLE_CELL column=1\nTK_TEXT \"two\"\n"
                         "TK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"three\"\nTK_TABLE_CELL column=1\nTK_TEXT \"four\"\n"
                         "TK_TABLE_OFF\nTK_TEXT \"after\"\n";
    for (int form : {80, 81}) {
        std::string out = script_to_dca(script, form);
        EXPECT_EQ(words_of(dca_text_bytes(out, form).trace), words_of("before one two three four after")) << form;
    }
    EXPECT_NE(strip_sequences(script_to_dca(script, 81)).find(ebcdic("one") + "\x06" + ebcdic("two")), std::string::npos);
}

TEST(DcaExportStream, RomanPageNumbers)
{
    std::string script = "TK_SET_PAGE_NUMBER number=0x800d\nTK_HF_HEADER_A occurrence=1 height=0\nTK_PAGE_NUMBER\n"
                         "TK_HF_HEADER_A\nTK_TEXT \"x\"\n";
    std::string text = strip_sequences(script_to_dca(script, 81));
    EXPECT_NE(text.find(ebcdic("xiv") + "\x06\x06"), std::string::npos);
}

// Headers and footers that come after the first colour or format token still reach the primary
// format unit, so they stand on every page, the first included.
TEST(DcaExportHeaders, HeadersBeforeTheFirstTextStandOnEveryPage)
{
    for (const char* f : {"header_no_pagebreak.rtf", "header_pagebreak.rtf"}) {
        std::string dir = scratch_dir("dcax_headers");
        ConversionRequest rq = test_request("rtf_import", "dca_export",
                                            std::string(XLAT_SOURCE_DIR) + "/tests/rtf/rtf_import/data/faults/" + f, dir + "/out.dca");
        rq.export_format = 80;
        ConversionResult c = run_conversion(rq);
        ASSERT_TRUE(conversion_succeeded(c.status)) << f << ": " << c.message;
        TraceRun r = dca_trace_bytes(read_file(dir + "/out.dca"));
        ASSERT_TRUE(conversion_succeeded(r.status)) << f;
        std::vector<std::string> lines = trace_lines(r.trace);
        auto find = [&](const std::string& what) { return std::find(lines.begin(), lines.end(), what) - lines.begin(); };
        long header = find("TK_HF_HEADER_A occurrence=1 height=400"), footer = find("TK_HF_FOOTER_A occurrence=1 height=400");
        long body = find("TK_TEXT \"Body one\"");
        ASSERT_LT(body, (long)lines.size()) << f << "\n" << r.trace;
        EXPECT_LT(header, body) << f << "\n" << r.trace;
        EXPECT_LT(footer, body) << f << "\n" << r.trace;
        EXPECT_LT(find("TK_TEXT \"Footer text\""), body) << f << "\n" << r.trace;
    }
}

// Lengths go out through the signed converter: a negative line height (-5 units) is -6 twips, not
// the low half of a large unsigned product.
TEST(DcaExportUnits, NegativeLengthsKeepTheirSign)
{
    std::string doc = script_to_dca("TK_PAGEFMT_LINE_HEIGHT height=65531\nTK_TEXT \"x\"\nTK_HARD_RETURN\n");
    size_t at = doc.find(std::string("\x00\x25\xE6\x01\x00", 5));
    ASSERT_NE(at, std::string::npos);
    ASSERT_GT(doc.size(), at + 5 + 17);
    uint16_t height = (uint16_t)((uint8_t)doc[at + 5 + 15] << 8 | (uint8_t)doc[at + 5 + 16]);
    EXPECT_EQ(height, 0xFFFA);
}

// A header or footer takes effect from the next page in both forms. One defined on the last page
// shows on no page: the conversion reports it; with a page after it, the header stands there and
// nothing is reported.
TEST(DcaExportHeaders, HeaderDefinedOnTheLastPageIsReported)
{
    const std::string late = "TK_TEXT \"Body one\"\nTK_HARD_RETURN\nTK_HF_HEADER_A occurrence=1 height=200\n"
                             "TK_TEXT \"Late head\"\nTK_HF_HEADER_A\nTK_TEXT \"Body two\"\nTK_HARD_RETURN\n";
    const std::string late_footer = "TK_TEXT \"Body one\"\nTK_HF_FOOTER_A occurrence=1 height=200\n"
                                    "TK_TEXT \"Late foot\"\nTK_HF_FOOTER_A\nTK_TEXT \"Body two\"\nTK_HARD_RETURN\n";
    struct Case {
        std::string script;
        uint16_t format;
        bool lost;
    } cases[] = {
        {late, 80, true},
        {late, 81, true},
        {late_footer, 80, true},
        {late_footer, 81, false},  // the stream form writes the footer at the last page's end
        {late + "TK_HARD_PAGE\nTK_TEXT \"Page two\"\n", 80, false},
        {late + "TK_HARD_PAGE\nTK_TEXT \"Page two\"\n", 81, false},
        {"TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_TEXT \"Body\"\n", 80, false},
    };
    for (const Case& c : cases) {
        ConversionResult r;
        std::string doc = script_to_dca(c.script, c.format, FaultPlan(), &r);
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        bool reported = false;
        for (const ConversionLoss& l : r.losses) reported |= l.kind == ST_LEFT_OUT;
        EXPECT_EQ(reported, c.lost) << c.format << "\n" << c.script;
        if (c.format == 80 && !c.lost && c.script.find("Page two") != std::string::npos) {
            TraceRun t = dca_trace_bytes(doc);
            EXPECT_NE(t.trace.find("TK_TEXT \"Late head\""), std::string::npos) << t.trace;
        }
    }
}

// Text is read and written in runs, not a service call per byte: a document of about 300 KB takes
// a few hundred reads and writes each way, in both forms, and reads back with all its words.
TEST(DcaExportStream, TextTakesFewServiceCallsEachWay)
{
    std::string script;
    for (int i = 0; i < 3000; i++) {
        script += "TK_TEXT \"Paragraph " + std::to_string(i) + " holds some ordinary words of running text, and more.\"\n";
        script += i % 40 == 39 ? "TK_HARD_PAGE\n" : "TK_HARD_RETURN\n";
    }
    for (uint16_t form : {80, 81}) {
        ConversionResult out;
        std::string doc = script_to_dca(script, form, FaultPlan(), &out);
        ASSERT_TRUE(conversion_succeeded(out.status)) << out.message;
        ASSERT_GT(doc.size(), 150000u);
        EXPECT_LT(out.writes, doc.size() / 100) << form << ": " << out.writes << " writes for " << doc.size() << " bytes";
        TraceRun back = dca_text_bytes(doc, form);
        ASSERT_TRUE(conversion_succeeded(back.status)) << form;
        EXPECT_LT(back.result.reads, doc.size() / 100) << form << ": " << back.result.reads << " reads for " << doc.size() << " bytes";
        std::vector<std::string> w = words_of(back.trace);
        EXPECT_EQ(std::count(w.begin(), w.end(), "ordinary"), 3000) << form;
        EXPECT_NE(std::find(w.begin(), w.end(), "2999"), w.end()) << form;
    }
}

// Text runs of every length up to past two blocks of the translation, starting anywhere in the
// printable range, some with a byte the code page lacks at the start, middle or end: each comes
// out as its characters' EBCDIC bytes in order, the lacking byte left out.
TEST(DcaExportFields, TextRunsOfAnyLengthTranslateEveryByte)
{
    auto hex = [](unsigned char c) {
        static const char* digits = "0123456789abcdef";
        return std::string("\\x") + digits[c >> 4] + digits[c & 15];
    };
    // One paragraph a case, all in one document.
    std::string script;
    std::vector<std::string> wanted;
    for (unsigned length : {1u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u, 100u, 255u, 256u, 300u}) {
        for (int lacking = -1; lacking < 3; ++lacking) {
            std::string plain, quoted;
            unsigned hole = lacking < 0 ? length + 1 : lacking == 0 ? 0 : lacking == 1 ? length / 2 : length - 1;
            for (unsigned i = 0; i < length; ++i) {
                if (i == hole) {
                    quoted += hex(0x7F);
                    continue;
                }
                unsigned char c = (unsigned char)(0x20 + (i * 7 + length + (unsigned)lacking) % 95);
                if (c == '|') c = 'x';  // the writer's own byte for it, not the helper's code page 500 one
                plain.push_back((char)c);
                quoted += hex(c);
            }
            script += "TK_TEXT \"" + quoted + "\"\nTK_HARD_RETURN\n";
            wanted.push_back(plain);
        }
    }
    for (uint16_t form : {80, 81}) {
        std::string doc = script_to_dca(script, form);
        ASSERT_FALSE(doc.empty()) << form;
        for (const std::string& plain : wanted) EXPECT_NE(doc.find(ebcdic(plain)), std::string::npos) << form << " " << plain;
    }
}

}  // namespace
