// wp5_samples_test.cpp - WordPerfect 5.x import of real documents, against independent readers:
// the text equals what wpd2text (wp2latex for the double-byte edition) reads from the same file,
// the pictures are WPG files that wpg2svg reads, styles reach an export side that takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "wp5_test_util.h"

namespace {

const char MARK = '\x01';  // one character outside ASCII, on either side

std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'x' && i + 2 < s.size()) {
            out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else if (c == 'n') {
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

bool starts(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// What the token stream says, without white space: the body, and apart from it the texts of the
// brackets that readers place elsewhere (headers, footers, notes) or not at all (boxes, comments).
struct TraceText {
    std::string body;
    std::vector<std::string> elsewhere;
};

TraceText trace_text(const std::string& trace)
{
    TraceText t;
    std::vector<std::string> open;  // names of the open brackets
    int hidden = 0;                 // open boxes and comments: text no reader here writes
    for (const std::string& line : trace_lines(trace)) {
        std::string name = line.substr(0, line.find(' '));
        bool box = name == "TK_MISC_COMMENT" || (starts(name, "TK_BOX_") && name != "TK_BOX_NUMBER") ||
                   name == "TK_BOXTEXT";
        bool placed = starts(name, "TK_HF_") || name == "TK_NOTE_FOOTNOTE" || name == "TK_NOTE_ENDNOTE";
        if (box || placed) {
            if (!open.empty() && open.back() == name && line == name) {
                open.pop_back();
                if (box) --hidden;
            } else {
                if (open.empty()) t.elsewhere.push_back("");
                open.push_back(name);
                if (box) ++hidden;
            }
            continue;
        }
        std::string add;
        if (starts(line, "TK_TEXT \"")) {
            std::string text = unescape(line.substr(9, line.size() - 10));
            for (char c : text)
                if (c != ' ') add += c;
        } else if (name == "TK_EXT_CHAR" || name == "TK_HARD_SPACE" || starts(name, "TK_SOFT_HYPHEN")) {
            add = std::string(1, MARK);  // readers write these as characters outside ASCII
        } else if (name == "TK_HYPHEN" || name == "TK_HYPHEN_EOL" || name == "TK_HYPHEN_EOP") {
            add = "-";
        }
        if (open.empty()) t.body += add;
        else if (!hidden) t.elsewhere.back() += add;
    }
    return t;
}

// UTF-8 text without white space; every character outside ASCII becomes MARK.
std::string squeeze_utf8(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 0x80) {
            if ((c & 0xC0) != 0x80) out += MARK;
            continue;
        }
        if (!isspace(c)) out += (char)c;
    }
    return out;
}

void remove_all(std::string* s, const std::string& what)
{
    if (what.size() < 4) return;
    for (size_t at; (at = s->find(what)) != std::string::npos;) s->erase(at, what.size());
}

static size_t agree(const std::string& a, size_t i, const std::string& b, size_t j)
{
    size_t n = 0;
    while (n < 16 && i + n < a.size() && j + n < b.size() && a[i + n] == b[j + n]) ++n;
    return n;
}

// Compares the two texts. A run of m MARKs of ours stands for up to 2m characters of theirs (characters
// the other reader leaves out, or writes as ASCII or with a combining mark): the stretch that lets the
// text after the run agree best. Returns "" or where the texts part.
std::string compare_text(const std::string& ours, const std::string& theirs)
{
    size_t i = 0, j = 0;
    while (i < ours.size() && j < theirs.size()) {
        if (ours[i] == MARK) {
            size_t m = 0;
            while (i + m < ours.size() && ours[i + m] == MARK) ++m;
            size_t want = std::min<size_t>(16, ours.size() - (i + m));
            size_t best = j, best_agree = 0;
            for (size_t p = j; p <= theirs.size() && p <= j + 2 * m; ++p) {
                size_t a = agree(ours, i + m, theirs, p);
                if (a > best_agree || (want == 0 && p == theirs.size())) best = p, best_agree = a;
                if (a >= want && want > 0) break;
            }
            i += m;
            j = best;
        } else if (ours[i] == theirs[j]) {
            ++i, ++j;
        } else {
            break;
        }
    }
    while (i < ours.size() && ours[i] == MARK) ++i;
    if (i == ours.size() && j == theirs.size()) return "";
    return "ours: ..." + ours.substr(i < 40 ? 0 : i - 40, 80) + "\ntheirs: ..." + theirs.substr(j < 40 ? 0 : j - 40, 80);
}

std::string sample(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    return data_dir() + "/" + name;
}

// wpd2text's text: its note references "[n]" are dropped, and what we place elsewhere is removed.
std::string wpd2text_text(const std::string& path, const TraceText& ours)
{
    std::string out;
    EXPECT_EQ(run_command("wpd2text '" + path + "' 2>/dev/null", &out), 0);
    std::string s = squeeze_utf8(out);
    std::string cleaned;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '[') {
            size_t k = i + 1;
            while (k < s.size() && isdigit((unsigned char)s[k])) ++k;
            if (k > i + 1 && k < s.size() && s[k] == ']') {
                i = k;
                continue;
            }
        }
        cleaned += s[i];
    }
    for (const std::string& e : ours.elsewhere) remove_all(&cleaned, e);
    return cleaned;
}

TEST(Wp5Samples, TextMatchesWpd2text)
{
    if (!have_tool("wpd2text")) GTEST_SKIP() << "wpd2text (libwpd-tools) is not installed";
    const char* files[] = {"test5.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "texchars.wp",
                           XLAT_CORPUS_DIR "/wordperfect51/testWordPerfect_51_52.doc"};
    for (const char* f : files) {
        TraceRun run = wp5_trace_file(sample(f));
        ASSERT_TRUE(conversion_succeeded(run.status)) << f << " " << status_name(run.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << f;
        TraceText ours = trace_text(run.trace);
        for (const std::string& e : ours.elsewhere) remove_all(&ours.body, e);
        EXPECT_EQ(compare_text(ours.body, wpd2text_text(sample(f), ours)), "") << f;
    }
}

// The double-byte edition, which libwpd does not read: wp2latex's text outside its markup.
std::string latex_text(const std::string& tex)
{
    std::string out;
    std::istringstream in(tex);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (starts(line, "\\begin{document}")) {
            body = true;
            line = line.substr(16);
        }
        if (!body || starts(line, "%")) continue;
        if (line.find_first_not_of("{}|clrp ") == std::string::npos) continue;  // a table's column kinds
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '$') {  // mathematics: the equation boxes
                size_t end = line.find('$', i + 1);
                i = end == std::string::npos ? line.size() : end;
            } else if (c == '\\') {
                size_t k = i + 1;
                while (k < line.size() && isalpha((unsigned char)line[k])) ++k;
                std::string word = line.substr(i + 1, k - i - 1);
                if (word == "begin" || word == "end" || word == "label" || word == "selectlanguage") {
                    size_t close = line.find('}', k);  // the argument goes with the command
                    k = close == std::string::npos ? line.size() : close + 1;
                    if (word == "begin" && k < line.size() && line[k] == '{') {
                        close = line.find('}', k);
                        k = close == std::string::npos ? line.size() : close + 1;
                    }
                } else if (k == i + 1) {
                    ++k;  // \\ and the like
                }
                i = k - 1;
            } else if (c != '{' && c != '}' && c != '&' && c != '|' && c != '~' && !isspace((unsigned char)c)) {
                out += c;
            }
        }
    }
    return out;
}

TEST(Wp5Samples, DoubleByteTextMatchesWp2latex)
{
    if (!have_tool("wp2latex")) GTEST_SKIP() << "wp2latex is not installed";
    std::string dir = scratch_dir("wp5-dbcs");
    std::string tex;
    run_command("cp '" + sample("FormTab5FE.wp") + "' '" + dir + "/fe.wp' && cd '" + dir +
                "' && wp2latex fe.wp -o fe.tex >/dev/null 2>&1");
    tex = read_file(dir + "/fe.tex");
    ASSERT_FALSE(tex.empty());
    TraceOptions dbcs;
    dbcs.format = FMT_WP51_DBCS;
    TraceRun run = wp5_trace_file(sample("FormTab5FE.wp"), dbcs);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    TraceText ours = trace_text(run.trace);
    std::string theirs = latex_text(tex);
    for (const std::string& e : ours.elsewhere) remove_all(&theirs, e);
    // wp2latex writes the table rules and the horizontal lines as markup only.
    EXPECT_EQ(compare_text(ours.body, theirs), "");
}

TEST(Wp5Samples, EncryptedDocumentIsProtected)
{
    TraceRun run = wp5_trace_file(sample("crypt5.wp"));
    EXPECT_EQ(run.status, ST_PROTECTED);
    EXPECT_EQ(run.result.tokens, 0u);
}

TEST(Wp5Samples, StylesOnlyForAnExportSideThatTakesThem)
{
    auto count = [](const std::string& trace) {
        int n = 0;
        for (const std::string& l : trace_lines(trace))
            if (starts(l, "TK_DOC_STYLE_DEF name=")) ++n;
        return n;
    };
    TraceOptions styles;
    styles.flags_set = true;
    styles.export_flags = DRV_STYLES;
    EXPECT_EQ(count(wp5_trace_file(sample("test5.wp"), styles).trace), 37);
    TraceOptions none;
    none.flags_set = true;
    none.export_flags = 0;
    EXPECT_EQ(count(wp5_trace_file(sample("test5.wp"), none).trace), 0);
}

uint32_t rd32(const std::string& s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

TEST(Wp5Samples, PicturesReachTheExportSideAsWpg)
{
    if (!have_tool("wpg2svg")) GTEST_SKIP() << "wpg2svg (libwpg-tools) is not installed";
    TraceOptions pictures;
    pictures.flags_set = true;
    pictures.export_flags = DRV_PICTURES;
    TraceRun run = wp5_trace_file(sample("images5.wp"), pictures);
    ASSERT_TRUE(conversion_succeeded(run.status));
    // The stream the picture token handed over, as token_trace shows it.
    std::string stream;
    int count = 0;
    bool in_stream = false;
    for (const std::string& l : trace_lines(run.trace)) {
        if (starts(l, "TK_DOC_PICTURE")) {
            in_stream = true;
            EXPECT_NE(l.find("format=725"), std::string::npos) << l;
            count = atoi(l.substr(l.find("count=") + 6).c_str());
            continue;
        }
        if (!in_stream) continue;
        if (!starts(l, "  | ")) break;
        std::string hex = l.substr(4);
        for (size_t k = 0; k + 1 < hex.size(); k += 2) stream += (char)strtol(hex.substr(k, 2).c_str(), nullptr, 16);
    }
    ASSERT_GT(count, 0);
    ASSERT_GE(stream.size(), 4u * count);
    std::string dir = scratch_dir("wp5-wpg");
    size_t at = 4u * count;
    for (int i = 0; i < count; ++i) {
        uint32_t len = rd32(stream, 4u * i);
        ASSERT_LE(at + len, stream.size());
        // The graphics packet keeps each picture's WPG records without the 16-byte WPG file header,
        // as WordPerfect stores them; a reader of WPG files needs the header in front.
        std::string records = stream.substr(at, len);
        at += len;
        EXPECT_EQ((uint8_t)records[0], 0x0F) << i;  // the WPG start record
        std::string wpg = std::string("\xFFWPC", 4) + le32(16) + bytes({1, 0x16, 1, 0, 0, 0, 0, 0}) + records;
        std::string path = dir + "/p" + std::to_string(i) + ".wpg", svg;
        write_file(path, wpg);
        EXPECT_EQ(run_command("wpg2svg '" + path + "' 2>/dev/null", &svg), 0) << i;
        EXPECT_NE(svg.find("<svg"), std::string::npos) << i;
    }
    EXPECT_EQ(at, stream.size());
}

// ---- through the plain-text export ----------------------------------------------------------------

std::string alnum(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (isalnum((unsigned char)c) && (unsigned char)c < 0x80) out += c;
    return out;
}

// Our text through plain_text_export against wpd2text's: the letters and digits in order. The export
// writes the current date where the document shows it, and leaves out what it cannot place (headers,
// footers, notes, generated references); an extended character that the export code page lacks may
// stand in wpd2text's text as up to two ASCII characters.
TEST(Wp5Samples, PlainTextMatchesWpd2text)
{
    if (!have_tool("wpd2text")) GTEST_SKIP() << "wpd2text (libwpd-tools) is not installed";
    const char* files[] = {"test5.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "texchars.wp",
                           XLAT_CORPUS_DIR "/wordperfect51/testWordPerfect_51_52.doc"};
    for (const char* f : files) {
        std::string dir = scratch_dir("wp5-plain");
        ConversionRequest rq = test_request("wordperfect5_import", "plain_text_export", sample(f), dir + "/out.txt");
        rq.out_code_page = 1252;
        ConversionResult r = run_conversion(rq);
        ASSERT_TRUE(conversion_succeeded(r.status)) << f << " " << status_name(r.status);
        EXPECT_EQ(r.leaked_blocks, 0u) << f;
        std::string ours = alnum(read_file(dir + "/out.txt"));
        TraceRun run = wp5_trace_file(sample(f));
        TraceText t = trace_text(run.trace);
        size_t ext = 0, at = 0;
        while ((at = t.body.find(MARK, at)) != std::string::npos) ++ext, ++at;
        remove_all(&ours, "April32026");  // the conversion's date, which wpd2text does not show
        size_t generated = 0;  // characters of generated references, which wpd2text does not show
        for (const std::string& l : trace_lines(run.trace)) {
            size_t shown = l.find("shown=\"");
            if (l.compare(0, 16, "TK_GEN_REFERENCE") == 0 && shown != std::string::npos)
                generated += alnum(unescape(l.substr(shown + 7, l.find('"', shown + 7) - shown - 7))).size();
        }
        std::string theirs = wpd2text_text(sample(f), t);
        for (const std::string& e : t.elsewhere) remove_all(&theirs, alnum(e));
        theirs = alnum(theirs);
        // Ours must be theirs with at most two characters left out for each extended character.
        size_t i = 0, j = 0, skipped = 0;
        for (; i < ours.size(); ++i) {
            size_t k = j;
            while (k < theirs.size() && theirs[k] != ours[i] && k - j + skipped < 2 * ext) ++k;
            if (k < theirs.size() && theirs[k] == ours[i]) {
                skipped += k - j;
                j = k + 1;
            } else if (generated > 0) {
                --generated;
            } else {
                break;
            }
        }
        skipped += theirs.size() - j;
        EXPECT_EQ(i, ours.size()) << f << ": ours from " << ours.substr(i, 60) << "\ntheirs from " << theirs.substr(j, 60);
        EXPECT_LE(skipped, 2 * ext) << f << ": " << skipped << " characters of wpd2text's text are not ours";
    }
}

// Read and written again by the WordPerfect 5.x writer, every sample reads the same in wpd2text.
TEST(Wp5Samples, WriterRoundTripReadsTheSame)
{
    if (!have_tool("wpd2text")) GTEST_SKIP() << "wpd2text (libwpd-tools) is not installed";
    const char* files[] = {"test5.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "texchars.wp",
                           XLAT_CORPUS_DIR "/wordperfect51/testWordPerfect_51_52.doc"};
    std::string dir = scratch_dir("wp5-round");
    for (const char* f : files) {
        ConversionResult r =
            run_conversion(test_request("wordperfect5_import", "wordperfect5_export", sample(f), dir + "/out.wp"));
        ASSERT_TRUE(conversion_succeeded(r.status)) << f << " " << status_name(r.status);
        std::string before, after;
        run_command("wpd2text '" + sample(f) + "' 2>/dev/null", &before);
        run_command("wpd2text '" + dir + "/out.wp' 2>/dev/null", &after);
        EXPECT_EQ(squeeze_utf8(after), squeeze_utf8(before)) << f;
    }
}

}  // namespace
