// wordstar_export_test.cpp - WordStar export: the byte forms of tokens written from scripts, round
// trips through the import that keep text, attributes, notes and headers, and the WordPerfect 5.x
// samples through WordStar and back.
#include "family_test_util.h"

namespace {

// Runs token scripts and WordPerfect samples through the WordStar export and checks the result in
// one of two ways. The byte table compares whole output files with expected strings put together
// from the small builders at the top. The other tests mostly feed the written bytes to the
// WordStar import and compare its token trace, or the words of a plain-text export, with what went
// in. Success is normally asserted before output is examined, because the shared conversion helper
// leaves the output empty after a failure. The date and failed-write tests build their requests
// directly, since they set fields that helper does not offer.
const std::string TO = "wordstar_export";

// The fill is a fixed run added to the text, not padding up to a 128-byte boundary: the three
// bytes of the bold case are followed by a full 128, making 131. The table expects 128 for the
// classic and dot-command formats and a single byte for the 5.5 and 6 formats.
std::string eof_block(size_t n) { return std::string(n, '\x1a'); }

// The record is framed like the others in the table: 0x1D, a length word, the contents, the length
// again and a closing 0x1D. The length leaves out the first three bytes, so 128 bytes in all give
// 125, or 0x7D. Zero bytes are appended one at a time because a plain literal would end at the
// first of them.
std::string header_record(uint8_t version)
{
    std::string h = "\x1d\x7d";
    h += '\0';
    h += '\0';
    h += (char)version;
    h += std::string(120, '\0');
    h += "\x7d";
    h += '\0';
    h += "\x1d";
    return h;
}

// Expected at the top of dot-command, 5.5 and 6 files, after the header record where there is one;
// classic files go without it.
const std::string DOT_START = ".UL ON\r\n.OP\r\n";

// The expected bytes are a std::string because records contain zero bytes, which a C string could
// not carry. The scripts are plain text and need no such care.
struct ByteCase {
    const char* what;
    uint16_t format;
    const char* script;
    std::string expected;  // the whole file
};

TEST(WordStarExport, TokensGiveTheirBytes)
{
    std::string w180("\xb4\x00\x90\x00", 4);
    // One token can have different forms by format: spacing=512 becomes .LH 16 in the classic
    // format but .LS 2 in the dot-command format, and a tab after "abc" becomes two spaces or a
    // 13-byte record. In the footnote case the outer length 0x1A is 26, which is the 29 bytes of
    // the record less 3, with the 12-byte number record nested inside. Literals holding zero bytes
    // need an explicit length, and a literal is split after a hex escape when the next character
    // is itself a hex digit, as in "\x1d" "d".
    const std::vector<ByteCase> cases = {
        {"empty classic file", FMT_WS_CLASSIC_A, "", eof_block(128)},
        {"empty dot-command file", FMT_WS_DOT, "", DOT_START + eof_block(128)},
        {"empty WordStar 6 file", FMT_WS6, "", header_record(0x60) + DOT_START + eof_block(1)},
        {"soft and hard returns", FMT_WS_CLASSIC_A, "TK_TEXT \"ab\"\nTK_SOFT_RETURN\nTK_TEXT \"cd\"\nTK_HARD_RETURN\n",
         "ab \x8d\x0a" "cd\r\n" + eof_block(128)},
        {"bold", FMT_WS_CLASSIC_A, "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"x\"\nTK_ATTR_OFF attr=ATTR_BOLD\n",
         "\x02x\x02" + eof_block(128)},
        {"underline and double underline share one toggle", FMT_WS_CLASSIC_A,
         "TK_ATTR_ON attr=ATTR_UNDERLINE\nTK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE\nTK_TEXT \"u\"\n"
         "TK_ATTR_OFF attr=ATTR_DOUBLE_UNDERLINE\nTK_ATTR_OFF attr=ATTR_UNDERLINE\n",
         "\x13u\x13" + eof_block(128)},
        {"extended character", FMT_WS_CLASSIC_A, "TK_EXT_CHAR number=41 set=1\n", "\x1b\xe9\x1c" + eof_block(128)},
        {"left tab to the next stop", FMT_WS_CLASSIC_A, "TK_TEXT \"abc\"\nTK_TAB\nTK_TEXT \"d\"\n",
         "abc  d" + eof_block(128)},
        {"tab record at level 8", FMT_WS55, "TK_TEXT \"abc\"\nTK_TAB\nTK_TEXT \"d\"\n",
         header_record(0x55) + DOT_START + "abc\x1d\x0a" + std::string(1, '\0') + "\x09" + w180 + " \x02\x0a" +
             std::string(1, '\0') + "\x1d" "d" + eof_block(1)},
        {"centred item at level 1", FMT_WS_CLASSIC_A, "TK_TAB kind=0xe0\nTK_TEXT \"Title\"\nTK_END_ALIGN\n",
         std::string(27, ' ') + "Title" + eof_block(128)},
        {"margins as the defaults write nothing", FMT_WS_DOT, "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\n",
         DOT_START + eof_block(128)},
        {"a wider left margin", FMT_WS_DOT, "TK_PAGEFMT_LR_MARGINS left=1800 right=1200\n",
         DOT_START + ".LM 7\r\n" + eof_block(128)},
        {"double spacing at level 1", FMT_WS_CLASSIC_A, "TK_PAGEFMT_LINE_SPACING spacing=512\n",
         ".LH 16\r\n" + eof_block(128)},
        {"double spacing at level 2", FMT_WS_DOT, "TK_PAGEFMT_LINE_SPACING spacing=512\n", DOT_START + ".LS 2\r\n" + eof_block(128)},
        {"footnote at level 16", FMT_WS6, "TK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"Note\"\nTK_NOTE_FOOTNOTE\n",
         header_record(0x60) + DOT_START + std::string("\x1d\x1a\x00\x03\x01\x00\x09\x80\x30", 9) +
             std::string("\x1d\x09\x00\x03\x00\x00\x00\x00\x30\x09\x00\x1d", 12) + " Note" +
             std::string("\x1a\x00\x1d", 3) + eof_block(1)},
        {"odd-page header of two lines at level 8", FMT_WS55,
         "TK_HF_HEADER_A occurrence=2\nTK_TEXT \"one\"\nTK_HARD_RETURN\nTK_TEXT \"two\"\nTK_HF_HEADER_A\n",
         header_record(0x55) + DOT_START + ".HEO one\r\n.H2O two\r\n" + eof_block(1)},
        {"discontinued header at level 1", FMT_WS_CLASSIC_A, "TK_HF_HEADER_A\nTK_HF_HEADER_A\n",
         ".HE\r\n" + eof_block(128)},
        {"header text keeps # and \\ as text", FMT_WS_DOT,
         "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"#1\"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n",
         DOT_START + ".HE \\#1#\r\n" + eof_block(128)},
        {"summary author", FMT_WS_CLASSIC_A, "TK_DOC_SUMMARY author=\"A. Writer\"\n",
         ".. Creation Date: \r\n.. Document Name: \r\n.. Document Type: \r\n.. Subject: \r\n.. Author: A. Writer\r\n"
         ".. Typist: \r\n.. Abstract: \r\n.. Account: \r\n.. Keywords: \r\n" + eof_block(128)},
        {"a period that starts a line stays text", FMT_WS_CLASSIC_A, "TK_TEXT \".PA is text\"\nTK_HARD_RETURN\n",
         "\xa0.PA is text\r\n" + eof_block(128)},
        {"control bytes in text are not codes", FMT_WS_CLASSIC_A, "TK_TEXT \"a\\x02b\\x1ac\"\n", "a b c" + eof_block(128)},
        {"a width change inside a line waits for the line's end, which stays a paragraph end", FMT_WS_DOT,
         "TK_TEXT \"(\"\nTK_FONT_CHANGE char_width=144\nTK_TEXT \"code\"\nTK_FONT_CHANGE char_width=120\nTK_TEXT \")\"\n"
         "TK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"x\"\n",
         DOT_START + "(code)\r\n.CW 12\r\n\r\nx" + eof_block(128)},
        {"page break", FMT_WS_CLASSIC_A, "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_TEXT \"b\"\n", "a\r\n.PA\r\nb" + eof_block(128)},
        {"a flush-right tab left open in a footer pads the footer line, not the body line after it",
         FMT_WS_CLASSIC_A,
         "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"left part\"\nTK_TAB kind=0x60\nTK_TEXT \"page\"\nTK_HF_FOOTER_A\n"
         "TK_TEXT \"WordPerfect Document Format\"\nTK_HARD_RETURN\n",
         ".FO left part" + std::string(35, ' ') + "page\r\nWordPerfect Document Format\r\n" + eof_block(128)},
        {"centred and flush-right tab records at level 8 carry their kind characters at a line start", FMT_WS55,
         "TK_TAB kind=0xe0\nTK_TEXT \"T\"\nTK_END_ALIGN\nTK_HARD_RETURN\nTK_TAB kind=0x60\nTK_TEXT \"R\"\n",
         header_record(0x55) + DOT_START + std::string("\x1d\x0a\x00\x09\xd0\x02\x40\x02!\x05\x0a\x00\x1d", 13) +
             "T\r\n" + std::string("\x1d\x0a\x00\x09\xd0\x02\x40\x02]\x05\x0a\x00\x1d", 13) + "R" + eof_block(1)},
    };
    // A failed conversion ends the test, while a byte mismatch is recorded and the remaining cases
    // still run.
    for (const ByteCase& c : cases) {
        Converted out = script_to(TO, c.format, c.script);
        ASSERT_TRUE(conversion_succeeded(out.result.status)) << c.what << ": " << out.result.message;
        EXPECT_EQ(out.output, c.expected) << c.what;
    }
}

// The date is set in the request so that the result does not depend on the day of the run. For 5
// March 2009 the template's %1 gives 05, %2 gives 03 and the bare 5 gives 9: the percent sign
// keeps the leading zero that the year loses without it.
TEST(WordStarExport, DateTemplateUsesTheConversionDate)
{
    std::string dir = scratch_dir("ws_date");
    write_file(dir + "/in.txt", "TK_DISP_DATE tmpl=\"%1/%2/5\"\n");
    ConversionRequest rq = test_request("token_script", TO, dir + "/in.txt", dir + "/out.ws");
    rq.export_format = FMT_WS_CLASSIC_A;
    rq.date.set = true;
    rq.date.year = 2009, rq.date.month = 3, rq.date.day = 5;
    ASSERT_TRUE(conversion_succeeded(run_conversion(rq).status));
    EXPECT_EQ(read_file(dir + "/out.ws"), "05/03/9" + eof_block(128));
}

// WordStar written by the export and read back by the import keeps text, attributes, notes,
// comments and headers as the import reads them from the script's own stream.
TEST(WordStarExport, RoundTripsKeepTextAttributesNotesAndHeaders)
{
    const char* script =
        "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head line\"\nTK_HF_HEADER_A\n"
        "TK_TEXT \"Plain \"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_TEXT \" and \"\n"
        "TK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"under\"\nTK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_TEXT \" words\"\n"
        "TK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"The note\"\nTK_NOTE_FOOTNOTE\n"
        "TK_HARD_RETURN\nTK_MISC_COMMENT value=0x01\nTK_TEXT \"remark\"\nTK_MISC_COMMENT\n"
        "TK_TEXT \"Second paragraph.\"\nTK_HARD_RETURN\n";
    for (uint16_t format : {FMT_WS5, FMT_WS6, FMT_WS7}) {
        Converted ws = script_to(TO, format, script);
        ASSERT_TRUE(conversion_succeeded(ws.result.status)) << ws.result.message;
        Status st = 0;
        std::vector<std::string> lines = trace_of("wordstar_import", ws.output, format, &st);
        ASSERT_TRUE(conversion_succeeded(st)) << format << " " << status_name(st);
        // Skips whatever the import emits ahead of the header, so the comparison starts at the
        // script's first token.
        std::vector<std::string> body = lines_from(lines, "TK_HF_HEADER_A");
        // This is the import's view, not a copy of the script. The header gains a height, and the
        // note gains TK_NOTE_NUMBER and a leading space, because the export writes a number record
        // and a space before the note's text.
        const std::vector<std::string> want = {
            "TK_HF_HEADER_A occurrence=1 height=400", "TK_TEXT \"Head line\"", "TK_HF_HEADER_A", "TK_TEXT \"Plain \"",
            "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"bold\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \" and \"",
            "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"under\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TEXT \" words\"",
            "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" The note\"", "TK_NOTE_FOOTNOTE",
            "TK_HARD_RETURN", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"remark\"", "TK_MISC_COMMENT",
            "TK_TEXT \"Second paragraph.\"", "TK_HARD_RETURN"};
        EXPECT_EQ(body, want) << format;
        // A second pass through both filters keeps the same text.
        Converted again = convert_bytes("ws_again", "wordstar_import", TO, ws.output, {format, format});
        std::vector<std::string> second = trace_of("wordstar_import", again.output, format, &st);
        // Comparing lower-cased runs of letters and digits ignores spacing and punctuation, but
        // the words must still agree in number and order.
        EXPECT_EQ(words_of(trace_text(second)), words_of(trace_text(lines))) << format;
    }
}

// A line that starts with "." after a soft return, an attribute toggle or a tab record is text when
// read back, at every level: no page break, no comment, no lost words.
TEST(WordStarExport, DotsAtLineStartsAfterCodesStayText)
{
    // Puts a period first on a line in four ways: after a soft return (twice), after a tab and
    // after an attribute toggle.
    const char* script =
        "TK_TEXT \"first line ends\"\nTK_SOFT_RETURN\nTK_TEXT \"...and the wrapped line starts with dots\"\n"
        "TK_HARD_RETURN\nTK_TEXT \"x\"\nTK_SOFT_RETURN\nTK_TEXT \".PA here\"\nTK_HARD_RETURN\n"
        "TK_TAB\nTK_TEXT \"...three dots\"\nTK_HARD_RETURN\n"
        "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \".PA bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_HARD_RETURN\n";
    for (uint16_t format : {FMT_WS_CLASSIC_A, FMT_WS_DOT, FMT_WS5, FMT_WS55, FMT_WS7}) {
        Converted ws = script_to(TO, format, script);
        ASSERT_TRUE(conversion_succeeded(ws.result.status)) << ws.result.message;
        Status st = 0;
        std::vector<std::string> lines = trace_of("wordstar_import", ws.output, format, &st);
        ASSERT_TRUE(conversion_succeeded(st)) << format << " " << status_name(st);
        // A page break here would mean that .PA was taken as a command, and a comment that leading
        // dots were taken as a comment line.
        EXPECT_FALSE(has_line(lines, "TK_HARD_PAGE")) << format;
        EXPECT_FALSE(has_line(lines, "TK_MISC_COMMENT value=0x01")) << format;
        // Searches for fragments instead of comparing whole lines, because the export may put a
        // byte ahead of the period, like the 0xA0 in the byte table's classic case.
        std::string text = trace_text(lines);
        for (const char* want : {"...and the wrapped", ".PA here", "...three dots", ".PA bold"})
            EXPECT_NE(text.find(want), std::string::npos) << format << ": " << want << " in " << text;
    }
}

// A note inside a comment is closed before the comment, and both records stay well framed.
TEST(WordStarExport, NotesInsideCommentsCloseInOrder)
{
    Converted ws = script_to(TO, FMT_WS6,
                             "TK_MISC_COMMENT value=0x01\nTK_TEXT \"c\"\nTK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"n\"\n"
                             "TK_NOTE_FOOTNOTE\nTK_TEXT \"d\"\nTK_MISC_COMMENT\nTK_TEXT \"after\"\n");
    ASSERT_TRUE(conversion_succeeded(ws.result.status));
    Status st = 0;
    std::vector<std::string> lines = lines_from(trace_of("wordstar_import", ws.output, FMT_WS6, &st), "TK_MISC_COMMENT");
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    // The note must open and close between "c" and "d", and "after" must fall outside the comment.
    // The whole tail is compared, so a stray token from a badly framed record would show up as
    // well.
    const std::vector<std::string> want = {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"c\"", "TK_NOTE_FOOTNOTE number=0x0001",
                                           "TK_NOTE_NUMBER", "TK_TEXT \" n\"", "TK_NOTE_FOOTNOTE", "TK_TEXT \"d\"",
                                           "TK_MISC_COMMENT", "TK_TEXT \"after\""};
    EXPECT_EQ(lines, want);
}

// Loads the line handling with 6000 characters inside a generated mark, then a large indent and a
// centred run of 2000. The check is that the 2000 come back as one unbroken run, so a line break
// or a dropped character within them fails the test.
TEST(WordStarExport, LongLinesAndFillStayInTheBuffer)
{
    std::string script = "TK_GEN_MARK_BEGIN\n";
    for (int i = 0; i < 6; ++i) script += "TK_TEXT \"" + std::string(1000, 'x') + "\"\n";
    script += "TK_GEN_MARK_END\nTK_INDENT indent=30000\nTK_TAB kind=0xe0\n" + std::string("TK_TEXT \"") +
              std::string(2000, 'y') + "\"\nTK_END_ALIGN\nTK_HARD_RETURN\n";
    for (uint16_t format : {FMT_WS_CLASSIC_A, FMT_WS_DOT, FMT_WS7}) {
        Converted ws = script_to(TO, format, script);
        ASSERT_TRUE(conversion_succeeded(ws.result.status)) << format;
        Converted back = convert_bytes("ws_long_back", "wordstar_import", "plain_text_export", ws.output, {format, 0});
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << format;
        EXPECT_NE(back.output.find(std::string(2000, 'y')), std::string::npos) << format;
    }
}

TEST(WordStarExport, FailedWritesAreReported)
{
    std::string dir = scratch_dir("ws_fail");
    write_file(dir + "/in.txt", "TK_TEXT \"some text\"\nTK_HARD_RETURN\n");
    // The first write, one in the middle and the last of those a whole conversion makes.
    ConversionRequest whole = test_request("token_script", TO, dir + "/in.txt", dir + "/out.ws");
    whole.export_format = FMT_WS5;
    ConversionResult all = run_conversion(whole);
    ASSERT_TRUE(conversion_succeeded(all.status));
    // The fault-free run supplies the number of writes. With at least two, half of it is never 0,
    // so each n below names a write that the conversion makes; exactly two writes would give 1, 1
    // and 2.
    ASSERT_GE(all.writes, 2u);
    remove((dir + "/out.ws").c_str());
    for (uint32_t n : {1u, all.writes / 2, all.writes}) {
        ConversionRequest rq = test_request("token_script", TO, dir + "/in.txt", dir + "/out.ws");
        rq.export_format = FMT_WS5;
        // Makes the write with this number fail, so the error arises at the start, in the middle
        // or at the very end of the output.
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << n;
        // A conversion that stops early must still free its memory. The shared helper's leak check
        // does not apply here, because run_conversion is called directly.
        EXPECT_EQ(r.leaked_blocks, 0u);
    }
}

// Both paths end in the same plain-text export, so what that filter drops is missing from both
// sides and only the detour through WordStar is measured. Words are counted with their repeats: of
// 1000 reference words at most 30 may be lost, while extra words in the result do not lower the
// share.
TEST(WordStarExport, WordPerfectSamplesKeepTheirWordsThroughWordStar)
{
    std::vector<std::string> samples = {corpus("wordperfect51/testWordPerfect_51_52.doc")};
    for (const char* n : {"test5.wp", "chars5.wp", "equation5.wp", "prn_test5.wp", "texchars.wp", "FormTab5FE.wp"})
        samples.push_back(std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5/data/" + n);
    for (const std::string& path : samples) {
        Converted ref = convert_file("ws_wp_ref", "wordperfect5_import", "plain_text_export", path);
        ASSERT_TRUE(conversion_succeeded(ref.result.status)) << path;
        for (uint16_t format : {FMT_WS_CLASSIC_A, FMT_WS_DOT, FMT_WS5, FMT_WS7}) {
            Converted ws = convert_file("ws_wp", "wordperfect5_import", TO, path, {0, format});
            ASSERT_TRUE(conversion_succeeded(ws.result.status)) << path << " " << format;
            Converted back = convert_bytes("ws_wp_back", "wordstar_import", "plain_text_export", ws.output, {format, 0});
            ASSERT_TRUE(conversion_succeeded(back.result.status)) << path << " " << format;
            // Box texts are not written; soft-hyphen joins split a few words differently.
            EXPECT_GE(word_survival(ref.output, back.output), 0.97) << path << " " << format;
        }
    }
}

// A file cut inside a record (here a note's) keeps the text before the cut and reports it; the
// whole file reports nothing.
TEST(WordStarImport, AFileCutInsideARecordKeepsItsTextAndReportsTheCut)
{
    Converted ws = script_to(TO, FMT_WS6,
                             "TK_TEXT \"before\"\nTK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"Note text here\"\n"
                             "TK_NOTE_FOOTNOTE\nTK_TEXT \"after\"\n");
    ASSERT_TRUE(conversion_succeeded(ws.result.status));
    // Steps over the six letters of "before" to the byte where the note's record should start; the
    // next line confirms it before the cuts are worked out from it.
    size_t record = ws.output.find("before") + 6;
    ASSERT_EQ(ws.output[record], '\x1d');
    ConvertOptions o;
    o.from_format = FMT_WS6;
    // The full size is the control case. By the footnote layout in the byte table, the other cuts
    // fall at different depths of the record: 2 bytes in splits the opening length word, 12 leaves
    // three bytes of the nested number record, which starts at 9, and 24 leaves three characters
    // of the note's text, which starts at 21.
    for (size_t cut : {ws.output.size(), record + 2, record + 12, record + 24}) {
        SCOPED_TRACE(cut);
        Converted back = convert_bytes("ws_cut", "wordstar_import", "token_trace", ws.output.substr(0, cut), o);
        // A cut file still converts; the damage is reported as a loss, not as a failed status.
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << status_name(back.result.status);
        EXPECT_NE(back.output.find("TK_TEXT \"before\""), std::string::npos) << back.output;
        bool cut_short = cut < ws.output.size();
        // Has to be an ASSERT, since the check below indexes the first loss and must not run on an
        // empty list.
        ASSERT_EQ(back.result.losses.size(), cut_short ? 1u : 0u);
        if (cut_short) {
            EXPECT_EQ(back.result.losses[0].kind, ST_BAD_FORMAT);
        }
    }
}

}  // namespace
