// ww2_import_test.cpp - Word for Windows 2.x import: the real document against antiword and
// LibreOffice, built fixtures (read by antiword first) in character order, notes at their
// reference, damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "ww_test_util.h"

namespace {

// Checks an importer by writing small documents to a scratch directory, or taking one real file,
// running the import and comparing the token trace it gives. The builder functions return document
// descriptions, which become file bytes and then feed both the import and, where a tool is
// installed, an outside reader. The outside reading shows that a fixture means what the test
// claims before the import is judged on it. The later tests alter or cut those same fixtures and
// look at status, message and block accounting instead of text.
const char* kCorpus = XLAT_CORPUS_DIR "/winword2/NEWSSLID.DOC";

// The path depends on the name alone, so two fixtures alive at once need different names.
std::string fixture_path(const std::string& name, const std::string& file)
{
    std::string p = ww_scratch() + "/" + name + ".doc";
    write_file(p, file);
    return p;
}

// Gives one string with single spaces, so word lists compare in order with a literal; an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& w)
{
    std::string s;
    for (const std::string& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
}

TEST(Ww2Corpus, KeepsTheWordsAntiwordReads)
{
    WW_NEED_TOOL("antiword");
    std::string reference = ww_antiword(kCorpus);
    ASSERT_FALSE(reference.empty());
    WwRun run = ww_trace_file("winword2_import", kCorpus);
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::string text = ww_trace_text(run.trace);
    // Survival is measured both ways: this direction finds words the import lost, the swapped one
    // finds words it added.
    EXPECT_GE(ww_word_survival(reference, text), 0.97);
    EXPECT_GE(ww_word_survival(text, reference), 0.97);  // and puts no field instructions as text
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

TEST(Ww2Corpus, ThroughRtfKeepsLibreOfficeWords)
{
    WW_NEED_TOOL("soffice");
    std::string reference = ww_libreoffice_text(kCorpus, "MS WinWord 5");
    ASSERT_FALSE(reference.empty());
    std::string rtf = ww_scratch() + "/corpus.rtf";
    // Two steps share the work here: the import feeds the RTF export, then LibreOffice reads the
    // RTF, so a lost word may come from either filter.
    ConversionResult r = run_conversion(test_request("winword2_import", "rtf_export", kCorpus, rtf));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string got = ww_libreoffice_text(rtf, "");
    EXPECT_GE(ww_word_survival(reference, got), 0.97);
}

TEST(Ww2Corpus, SummaryAndFirstSection)
{
    WwRun run = ww_trace_file("winword2_import", kCorpus);
    ASSERT_EQ(run.status, 0);
    auto s = ww_only(run.trace, {"TK_DOC_SUMMARY"});
    // A fatal check, because the lines below index the first element.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("title=\"NEWS intro slides\""), std::string::npos) << s[0];
    EXPECT_NE(s[0].find("author=\"Chris Rusbridge\""), std::string::npos) << s[0];
    EXPECT_NE(s[0].find("created=\"3/9/93 16:31\""), std::string::npos) << s[0];
}

// Fixtures: the text antiword reads from each equals the text the import puts, in character order.
struct TextCase {
    const char* name;
    WwDoc doc;
    const char* words;  // the expected words of the main text, notes included
};

WwDoc plain_doc()
{
    WwDoc d;
    d.text = "First paragraph here.\r\nSecond one, with more words.\r\n";
    // Each entry is a paragraph's end in characters, line end included: 21 characters plus the two
    // of \r\n give 23, and the last entry must equal the text's length.
    d.paras = {{23}, {(uint32_t)d.text.size()}};
    return d;
}

WwDoc fast_saved_doc()
{
    // Stored as "beta gamma\r\n", "alpha " and "delta\r\n": the pieces give the order.
    WwDoc d = plain_doc();
    // The text is given in reading order; only the pieces below say how it is stored.
    d.text = "alpha beta gamma\r\ndelta\r\n";
    d.paras = {{18}, {25}};
    // Ranges of reading-order characters, listed in stored order. 6 to 18 is "beta gamma\r\n", 0
    // to 6 is "alpha " and 18 to 25 is "delta\r\n", so together they cover all 25 characters once.
    d.pieces = {{6, 18}, {0, 6}, {18, 25}};
    return d;
}

WwDoc footnote_doc()
{
    WwDoc d;
    d.text = "Before\x02 after.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.chars = {{6, 7, bytes({0x00, 0x02})}};  // the reference mark is a special character
    // The note hangs on character 6, the \x02 after the six letters of "Before", and its own text
    // opens with the same mark. The run above covers just that character, 6 up to 7.
    d.notes = {{6, true, "\x02 Note words\r\n"}};
    return d;
}

TEST(Ww2Fixtures, TextInCharacterOrderAsAntiwordReadsIt)
{
    std::vector<TextCase> cases = {
        {"plain", plain_doc(), "First paragraph here Second one with more words"},
        {"fast_saved", fast_saved_doc(), "alpha beta gamma delta"},
        {"footnote", footnote_doc(), "Before Note words after"},
    };
    // antiword reads the stored text; fast-saved files only LibreOffice reads.
    bool antiword = ww_have_tool("antiword"), office = ww_have_tool("soffice");
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixture_path(c.name, ww_file(c.doc));
        bool fast = !c.doc.pieces.empty();
        // With the needed tool absent only this cross-check is skipped; the import is still tested
        // below.
        if ((fast && office) || (!fast && antiword)) {
            std::vector<std::string> seen = ww_words(fast ? ww_libreoffice_text(path, "MS WinWord 5") : ww_antiword(path));
            std::vector<std::string> expected = ww_words(c.words);
            // Readers print the note numbers; the fixtures' words hold none.
            seen.erase(std::remove_if(seen.begin(), seen.end(),
                                      [](const std::string& w) { return w.find_first_not_of("0123456789") == std::string::npos; }),
                       seen.end());
            // Sorted on both sides because a reader may print a note away from its reference.
            // Order is checked on the import's words further down, which are not sorted.
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected) << "the reader does not read the fixture as meant";
        }
        WwRun run = ww_trace_file("winword2_import", path);
        ASSERT_EQ(run.status, 0) << run.result.message;
        EXPECT_EQ(joined(ww_words(ww_trace_text(run.trace))), c.words);
        EXPECT_EQ(run.result.leaked_blocks, 0u);
    }
}

TEST(Ww2Fixtures, FootnoteTextSitsInItsNoteAtTheReference)
{
    WwRun run = ww_trace_bytes("winword2_import", ww_file(footnote_doc()));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> body =
        ww_only(run.trace, {"TK_TEXT", "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_HARD_RETURN"});
    // The note opens and closes with the same token, so its text and hard return must lie between
    // the two. The mark inside the note becomes a number token, while the one in the main text
    // leaves no text behind.
    std::vector<std::string> expected = {
        "TK_TEXT \"Before\"",
        "TK_NOTE_FOOTNOTE len=3 number=0x0001",
        "TK_NOTE_NUMBER",
        "TK_TEXT \" Note words\"",
        "TK_HARD_RETURN",
        "TK_NOTE_FOOTNOTE len=3 number=0x0001",
        "TK_TEXT \" after.\"",
        "TK_HARD_RETURN",
    };
    EXPECT_EQ(body, expected);
}

TEST(Ww2Fixtures, CustomNoteMarkIsTheNotesMarkNotText)
{
    WwDoc d;
    d.text = "Star* here.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    // Here the mark is an ordinary '*' at character 4, after "Star", and the second field is false
    // where the automatic note has true.
    d.notes = {{4, false, "* Custom.\r\n"}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0);
    auto notes = ww_only(run.trace, {"TK_NOTE_FOOTNOTE"});
    // One opening and one closing token for the single note.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("flags=0x81"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("number=0x002a"), std::string::npos) << notes[0];  // the mark '*'
    EXPECT_EQ(joined(ww_words(ww_trace_text(run.trace))), "Star Custom here");
}

// ---- damaged input -----------------------------------------------------------------------------------

TEST(Ww2Damage, StatusesOfBadHeaders)
{
    struct Case {
        const char* name;
        std::string file;
        Status status;
    };
    WwDoc wrong_version = plain_doc();
    wrong_version.version = 46;  // 0xA5DB goes with 45 only
    WwDoc other_ident = plain_doc();
    // This identifier is accepted together with version 46, the version refused just above under
    // the default identifier.
    other_ident.ident = 0xA694;
    other_ident.version = 46;
    WwDoc encrypted = plain_doc();
    encrypted.flags = 0x0100;
    std::string good = ww_file(plain_doc());
    std::vector<Case> cases = {
        {"wrong version", ww_file(wrong_version), ST_BAD_FORMAT},
        {"second identifier", ww_file(other_ident), ST_OK},
        {"encrypted", ww_file(encrypted), ST_PROTECTED},
        {"header cut", good.substr(0, 200), ST_BAD_FORMAT},
        {"empty", "", ST_BAD_FORMAT},
        {"other format", std::string("{\\rtf1 hello}") + std::string(400, ' '), ST_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WwRun run = ww_trace_bytes("winword2_import", c.file);
        EXPECT_EQ(run.status, c.status) << run.result.message;
        // Refused files must also give back whatever was allocated before the refusal.
        EXPECT_EQ(run.result.leaked_blocks, 0u);
        EXPECT_EQ(run.result.bad_releases, 0u);
    }
}

// Each refusal says why in words, naming the import that reads another Word's file.
TEST(Ww2Damage, RefusalsSayWhy)
{
    struct Case {
        const char* filter;
        std::string file;
        Status status;
        const char* why;
    };
    WwDoc encrypted = plain_doc();
    encrypted.flags = 0x0100;
    WwDoc one = plain_doc();
    one.generation = 1;
    std::string two = ww_file(plain_doc());
    // The padding makes this longer than the 326-byte header, so the refusal must come from the
    // leading bytes and not from the length. The DOS and RTF cases are padded for the same reason.
    std::string compound = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\0');
    std::string dos = bytes({0x31, 0xBE, 0, 0, 0, 0xAB}) + std::string(400, '\0');
    // The cut lengths, 200 and 100, fall below the header sizes of 326 and 314 that the messages
    // name. Whole files of each generation go to the other's import, which must name the right
    // one.
    const std::vector<Case> cases = {
        {"winword2_import", ww_file(encrypted), ST_PROTECTED, "the document is encrypted"},
        {"winword2_import", two.substr(0, 200), ST_BAD_FORMAT, "it ends inside its 326-byte header"},
        {"winword1_import", ww_file(one).substr(0, 100), ST_BAD_FORMAT, "it ends inside its 314-byte header"},
        {"winword2_import", "", ST_BAD_FORMAT, "the file is empty"},
        {"winword2_import", compound, ST_BAD_FORMAT, "a Word 6 or later document: winword6_import reads Word 6/95"},
        {"winword2_import", ww_file(one), ST_BAD_FORMAT, "a Word for Windows 1.x document: winword1_import reads it"},
        {"winword1_import", two, ST_BAD_FORMAT, "a Word for Windows 2.x document: winword2_import reads it"},
        {"winword2_import", dos, ST_BAD_FORMAT, "a Word for DOS or Write document"},
        {"winword2_import", std::string("{\\rtf1 hello}") + std::string(400, ' '), ST_BAD_FORMAT,
         "not a Word for Windows 2.x document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + ": " + c.why);
        WwRun run = ww_trace_bytes(c.filter, c.file);
        EXPECT_EQ(run.status, c.status);
        // A substring match, so the message may carry more words around the reason.
        EXPECT_NE(run.result.message.find(c.why), std::string::npos) << run.result.message;
    }
}

TEST(Ww2Damage, TruncatedFilesNeverFailAsSuccessWithGarbage)
{
    std::string good = ww_file(footnote_doc());
    // Starts with the empty file; the odd step puts cuts at even and odd offsets alike (0, 37,
    // 74), so some split 16-bit values.
    for (size_t cut = 0; cut < good.size(); cut += 37) {
        SCOPED_TRACE(cut);
        WwRun run = ww_trace_bytes("winword2_import", good.substr(0, cut));
        EXPECT_TRUE(run.status == ST_OK || run.status == ST_BAD_FORMAT || run.status == ST_END_OF_INPUT) << run.status;
        EXPECT_EQ(run.result.leaked_blocks, 0u);
    }
}

}  // namespace
