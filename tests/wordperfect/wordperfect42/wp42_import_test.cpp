// wp42_import_test.cpp - WordPerfect 4.2 import of small built documents: each byte layout against
// the tokens it must give, and inputs that must end cleanly.
#include <gtest/gtest.h>

#include "wp42_test_util.h"

namespace {

// Feeds byte strings to the WordPerfect 4.2 import and compares the resulting token trace, line by
// line, with the one expected. trace42 performs the conversion, lines_of splits its text, and the
// result counters show losses, leaked blocks and streams still open. Well-formed codes come first,
// then long runs, refused or cut-off input, overlong fields and finally a write that fails. Cut or
// overlong input still counts as a success but leaves an entry in losses, whereas a locked file or
// another format ends with its own status and a message.
struct Case {
    const char* name;
    std::string document;
    // One entry per trace line, in order; an empty list means that the document must give no
    // tokens.
    std::vector<std::string> trace;
};

std::string text_of(int count, char c) { return std::string((size_t)count, c); }

// A header whose left margin byte is 0xFF (empty text), and a two-line one with codes inside.
const std::string EMPTY_HEADER = bytes({0xD1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x04, 0xD1});
// In the aligned item, 0x4D and 0x46 are columns 77 and 70; at 120 units each they give the
// target=9240 and current=8400 expected in the trace.
const std::string FOOTER = bytes({0xD1, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00}) + "Title" +
                           bytes({0xC4, 0x0A, 0x4D, 0x46, 0xC4}) + "Chapter" + bytes({0xFF, 0x02, 0x06, 0xD1});

TEST(Wp42Import, CodesGiveTheirTokens)
{
    // Margins are columns of 120 units. The left one is 10 * 120 = 1200; the right one is the page
    // width less the column after the margin byte: 10200 - 75 * 120 = 1200 for 0x4A. With 0x80 the
    // paper becomes 16800 wide and the result is 16800 - 129 * 120 = 1320. Line height is 1200
    // divided by the lines per inch, so 8 gives 150, while 0 keeps 200. Literals such as "A\x99"
    // "B" are split because B would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"empty input", "", {}},
        {"overstrike", "A\x99" "B", {"TK_TEXT \"\"", "TK_DISP_OVERSTRIKE len=2 data=\"AB\""}},
        {"overstrike with bold",
         "x" + bytes({0x99, 0x9D}) + "y",
         {"TK_TEXT \"\"", "TK_DISP_OVERSTRIKE len=5 data=\"x\\xc3\\x0c\\xc3y\""}},
        {"superscript before a return", bytes({0xBC, 0x0A}),
         {"TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT", "TK_HARD_RETURN"}},
        {"one subscript character", bytes({0xBD}) + "2x",
         {"TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_TEXT \"2\"", "TK_ATTR_OFF attr=ATTR_SUBSCRIPT", "TK_TEXT \"x\""}},
        {"macro argument", "\x07name\x07", {"TK_MERGE_MACRO", "TK_TEXT \"name\"", "TK_TEXT \"~\""}},
        {"merge field", "\x06na\x0dme^tail", {"TK_MERGE_FIELD", "TK_TEXT \"na me~\"", "TK_TEXT \"tail\""}},
        {"margins at 10 pitch", bytes({0xC0, 0x0A, 0x4A, 0x0A, 0x4A, 0xC0}),
         {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200"}},
        {"wide margins change the paper", bytes({0xC0, 0x0A, 0x4A, 0x0A, 0x80, 0xC0}),
         {"TK_PAGEFMT_PAGE_SIZE height=13200 width=16800 paper_type=1", "TK_PAGEFMT_LR_MARGINS left=1200 right=1320"}},
        {"top margin then page length", bytes({0xCE, 0x0C, 0x0C, 0xCE, 0xD0, 0x42, 0x6C, 0x42, 0x6C, 0xD0}),
         {"TK_PAGEFMT_TB_MARGINS top=1200 bottom=1200", "TK_PAGEFMT_PAGE_SIZE height=13200 width=10200 paper_type=1"}},
        {"pitch with bit 7", bytes({0xCB, 0x0A, 0x01, 0x8C, 0x01, 0xCB}),
         {"TK_FONT_CHANGE char_width=10 type_bits=0x0080 style_class=0x10 point_size=600 family=0x30 output_name=\"Courier New\""}},
        {"pitch and lines per inch of 0 are ignored",
         bytes({0xD5, 0x06, 0x00, 0xD5, 0xCB, 0x0A, 0x01, 0x00, 0x09, 0xCB, 0x09}),
         {"TK_PAGEFMT_LINE_HEIGHT height=200", "TK_FONT_CHANGE char_width=120 type_bits=0x0080 point_size=600 family=0x30 output_name=\"Courier New\"",
          "TK_TAB current=1800 target=1800"}},
        {"8 lines per inch", bytes({0xD5, 0x06, 0x08, 0xD5}), {"TK_PAGEFMT_LINE_HEIGHT height=150"}},
        {"empty header", EMPTY_HEADER, {"TK_HF_HEADER_A occurrence=1 height=200", "TK_HF_HEADER_A"}},
        {"footer with an aligned item", FOOTER,
         {"TK_HF_FOOTER_A occurrence=1 height=200", "TK_TEXT \"Title\"", "TK_TAB kind=0x60 current=8400 target=9240",
          "TK_TEXT \"Chapter\"", "TK_HF_FOOTER_A"}},
        {"unknown lead above the table", "ab\xF7" "cd\xF7" "ef", {"TK_TEXT \"ab\"", "TK_TEXT \"ef\""}},
        {"stepped-over code by its length", "a" + bytes({0xC8, 1, 2, 3, 4, 5, 6, 0xC8}) + "b",
         {"TK_TEXT \"a\"", "TK_TEXT \"b\""}},
        {"more than 40 tab stops", bytes({0xC9}) + text_of(20, '\0') + text_of(20, '\xFF') + bytes({0xC9}),
         {"TK_PAGEFMT_TAB_SET pos=[0,120,240,360,480,600,720,840,960,1080,1200,1320,1440,1560,1680,1800,1920,"
          "2040,2160,2280,2400,2520,2640,2760,2880,3000,3120,3240,3360,3480,3600,3720,3840,3960,4080,4200,4320,"
          "4440,4560,4680] base=0xffff"}},
        {"underline style while underlining", "\x94" "a" + bytes({0xDA, 0x00, 0x01, 0xDA}) + "b\x95",
         {"TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE",
          "TK_SET_UNDERLINE_MODE mode=0x01", "TK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE", "TK_TEXT \"b\"",
          "TK_ATTR_OFF attr=ATTR_DOUBLE_UNDERLINE"}},
        {"extended character of the PC code page", bytes({0xE1, 0x82, 0xE1}), {"TK_EXT_CHAR number=41 set=1"}},
        // Below 0x20 the PC set shows symbols: a smiley, a heart, an up arrow; 0 is a blank.
        {"extended characters below 0x20", bytes({0xE1, 0x01, 0xE1, 0xE1, 0x03, 0xE1, 0xE1, 0x18, 0xE1, 0xE1, 0x00, 0xE1}),
         {"TK_EXT_CHAR number=7 set=5", "TK_EXT_CHAR set=5", "TK_EXT_CHAR number=23 set=6", "TK_EXT_CHAR number=32"}},
        {"footnote", bytes({0xE2, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x0A, 0x4A}) + "note\xE2" "after",
         {"TK_NOTE_FOOTNOTE", "TK_TEXT \"note\"", "TK_NOTE_FOOTNOTE", "TK_TEXT \"after\""}},
        {"comment", bytes({0xF2, 0x00, 0x0A, 0x01, 0x00}) + "hidden\xF2",
         {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"hidden\"", "TK_MISC_COMMENT"}},
        {"authority entries", bytes({0xED, 0x01, 0x00}) + "short" + bytes({0x00, 0xED, 0xED, 0x02, 0x00}) + "sh" +
                                  bytes({0x00}) + "full\xED",
         {"TK_GEN_TOA_ENTRY section=0x01 short_form=\"short\"", "TK_GEN_TOA_ENTRY section=0x02 short_form=\"sh\"",
          "TK_TEXT \"full\"", "TK_GEN_TOA_ENTRY"}},
        {"half-line advances", bytes({0xBE, 0xBF}), {"TK_SET_ADVANCE amount=-100", "TK_SET_ADVANCE amount=100"}},
        {"printer command with an escaped byte", bytes({0xDF, 0x1B, 0xBF, 0x41, 0xDF}),
         {"TK_MISC_PRINTER_CMD len=2 data=\"\\x1b\\x00\""}},
    };
    for (const Case& c : cases) {
        ConvRun run = trace42(c.document);
        // EXPECT is used here, so a failing row is reported and the remaining rows still run.
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        // The full list is compared, so an extra token fails a row just as a lost one does.
        EXPECT_EQ(lines_of(run.text), c.trace) << c.name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
}

TEST(Wp42Import, LongRunsSplitWithoutLoss)
{
    // One character more than a TK_TEXT line holds here: 2049 letters must give a line of 2048 and
    // a line of 1.
    ConvRun run = trace42(text_of(2049, 'x'));
    std::vector<std::string> lines = lines_of(run.text);
    // Has to stop the test on a wrong count, since lines[0] and lines[1] are read next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TK_TEXT \"" + text_of(2048, 'x') + "\"");
    EXPECT_EQ(lines[1], "TK_TEXT \"x\"");
}

// Inputs that must end with a clear status and nothing left over: a locked file, deep or endless
// brackets, and layouts cut off by the end of the file. A refusal says why.
TEST(Wp42Import, HostileInputsEndCleanly)
{
    struct Bad {
        const char* name;
        std::string document;
        // ST_END_OF_INPUT marks a row that must convert successfully; its exact status is not
        // compared. Other values are the refusal that must be returned.
        Status status;
        // Stays empty for rows that succeed, where it is not looked at.
        const char* why = "";
    };
    // The long runs repeat one opening byte 20,000 times, so each byte may be taken as a start, an
    // end or contents. The last row is a near miss: "{\rtf" is refused as RTF, but "{\rt " is
    // ordinary text and must be converted.
    const Bad cases[] = {
        {"locked header", bytes({0xFE, 0xFF, 0x61, 0x61, 0x12, 0x34}) + "secret", ST_PROTECTED,
         "is password-protected (encrypted or locked)"},
        {"run of header codes", text_of(20000, '\xD1'), ST_END_OF_INPUT},
        {"run of note codes", text_of(20000, '\xE2'), ST_END_OF_INPUT},
        {"run of comment codes", text_of(20000, '\xF2'), ST_END_OF_INPUT},
        {"run of authority codes", text_of(20000, '\xED'), ST_END_OF_INPUT},
        {"nested headers and notes", [] {
             std::string s;
             // Each round adds a 7-byte header start and a 7-byte note start, 42,000 bytes in all,
             // with no header ending sequence among them.
             for (int i = 0; i < 3000; ++i) s += bytes({0xD1, 0, 0, 0xFF, 0xFF, 0, 0, 0xE2, 1, 0, '*', 0xFF, 0, 0});
             return s;
         }(), ST_END_OF_INPUT},
        {"cut-off margin code", bytes({0xC0, 0x0A}), ST_END_OF_INPUT},
        {"cut-off header", bytes({0xD1, 0x00, 0x00, 0xFF}), ST_END_OF_INPUT},
        {"cut-off note options", bytes({0xE3}) + text_of(80, '\x01'), ST_END_OF_INPUT},
        // Another format's file is refused, not read as 4.2 codes.
        {"compound file", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) + "Printer names", ST_BAD_FORMAT,
         "a compound file (Word 6 or later, or a WordPerfect 6 container), not a WordPerfect 4.2 document"},
        {"WordPerfect prefix", bytes({0xFF, 'W', 'P', 'C', 0x10, 0, 0, 0, 1, 10, 2, 1}) + "text", ST_BAD_FORMAT,
         "a WordPerfect 5 or 6 document, not a WordPerfect 4.2 document"},
        {"RTF", "{\\rtf1\\ansi text}", ST_BAD_FORMAT, "an RTF document, not a WordPerfect 4.2 document"},
        {"zip file", bytes({'P', 'K', 0x03, 0x04, 0x14, 0}) + "word/document.xml", ST_BAD_FORMAT,
         "a zip archive (such as .docx or .odt), not a WordPerfect 4.2 document"},
        {"PDF", "%PDF-1.4\ntext", ST_BAD_FORMAT, "a PDF document, not a WordPerfect 4.2 document"},
        {"text that starts like one", "{\\rt is not RTF; PK is not zip", ST_END_OF_INPUT},
    };
    for (const Bad& c : cases) {
        ConvRun run = trace42(c.document);
        // Success is judged by conversion_succeeded and not by equality, so these rows do not
        // depend on which successful status comes back.
        if (c.status == ST_END_OF_INPUT) {
            EXPECT_TRUE(conversion_succeeded(run.status)) << c.name;
        } else {
            EXPECT_EQ(run.status, c.status) << c.name;
            // The engine's own words for a password-protected file follow the file's name.
            if (c.status == ST_PROTECTED) EXPECT_NE(run.result.message.find(c.why), std::string::npos) << c.name;
            else EXPECT_EQ(run.result.message, c.why) << c.name;
        }
        // Checked for refused input as well: leaving early must still give back the memory and,
        // below, the streams.
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
        EXPECT_EQ(run.result.streams_left, 0u) << c.name;
    }
}

// Input that ends inside a function ends the document there: the text before it is put, a bracket
// that was opened is closed, the function itself yields nothing, and the cut is reported.
TEST(Wp42Import, CutDocumentsKeepTheTextBeforeTheCut)
{
    // Where the cut falls decides what is left. The margin code lacks its values and gives
    // nothing, and the authority entry gives nothing because its token would carry the unfinished
    // short form. The note and the comment were cut inside their text, after the opening token, so
    // that text is kept and a closing token is added.
    const Case cases[] = {
        {"margin code", "ok" + bytes({0xC0, 0x0A}), {"TK_TEXT \"ok\""}},
        {"note inside its text", "ok" + bytes({0xE2, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 10, 74}) + "in the",
         {"TK_TEXT \"ok\"", "TK_NOTE_FOOTNOTE", "TK_TEXT \"in the\"", "TK_NOTE_FOOTNOTE"}},
        {"authority entry in its short form", "ok" + bytes({0xED, 0x01, 0x00}) + "Sho", {"TK_TEXT \"ok\""}},
        {"comment", "ok" + bytes({0xF2, 0x00, 0x0A, 0x01, 0x00}) + "remark",
         {"TK_TEXT \"ok\"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"remark\"", "TK_MISC_COMMENT"}},
    };
    for (const Case& c : cases) {
        ConvRun run = trace42(c.document);
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name;
        EXPECT_EQ(lines_of(run.text), c.trace) << c.name;
        // One cut gives one entry, even when a bracket also had to be closed. The size must be
        // checked before losses[0] is read.
        ASSERT_EQ(run.result.losses.size(), 1u) << c.name;
        // The cut is recorded as a bad format in the losses although the conversion as a whole
        // counts as successful.
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_BAD_FORMAT) << c.name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
    // The same margin code as in the first row, now with its last byte 0xC0 present, so the end of
    // the file falls after the function and not inside it.
    ConvRun whole = trace42("ok" + bytes({0xC0, 0x0A, 0x4A, 0x0A, 0x4A, 0xC0}));
    EXPECT_TRUE(whole.result.losses.empty());  // a function that ends with the file is whole
    // Goes on from built inputs to a real document, which has to be present under XLAT_CORPUS_DIR.
    // The result must be above 0, so a check that comes back with 0 is a failure.
    EXPECT_GT(check_cut_copies("wordperfect42_import", std::string(XLAT_CORPUS_DIR) + "/wordperfect42/testWordPerfect_42.doc",
                               0, 60),
              0u);
}

// Texts longer than their token fields are cut to the field, reading goes on to the byte that ends
// them, and the cut is reported.
TEST(Wp42Import, OverlongTextsAreCutAndReported)
{
    struct Long {
        const char* name;
        std::string document;
        char letter;  // the letter the long text is made of
        size_t kept;  // bytes of it that the token holds
    };
    // Each field has its own limit, so the numbers differ: of 100 letters a heading keeps 62 and a
    // subheading 64. The long part is a single repeated letter, which lets the kept length be
    // measured by searching for a run of it.
    const Long cases[] = {
        {"index heading", bytes({0xEA}) + std::string(100, 'H') + bytes({0}) + "sub" + bytes({0xEA}), 'H', 62},
        {"index subheading", bytes({0xEA}) + "head" + bytes({0}) + std::string(100, 'S') + bytes({0xEA}), 'S', 64},
        {"list file name", bytes({0xE9, 0x01, 0, 0, 0, 0, 0}) + std::string(150, 'N') + bytes({0xE9}), 'N', 80},
        {"authority short form", bytes({0xED, 0x01, 0x00}) + std::string(300, 's') + bytes({0x00}) + "full" + bytes({0xED}), 's', 53},
    };
    for (const Long& c : cases) {
        // The added word comes out as its own token only if reading went past the cut-off letters
        // to the byte that ends the function; otherwise leftover letters would show up in the
        // text.
        ConvRun run = trace42(c.document + "after");
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name;
        std::vector<std::string> lines = lines_of(run.text);
        // back() and lines[0] below need at least one line.
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), "TK_TEXT \"after\"") << c.name;
        // This search and the next fix the length exactly: for the heading, a run of 62 letters
        // must be there and a run of 63 must not.
        EXPECT_NE(lines[0].find(std::string(c.kept, c.letter)), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_EQ(lines[0].find(std::string(c.kept + 1, c.letter)), std::string::npos) << c.name << ": " << lines[0];
        ASSERT_EQ(run.result.losses.size(), 1u) << c.name;
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_LEFT_OUT) << c.name;
    }
    // The other side of the limit: a heading of exactly 62 letters fits, so no loss may be
    // reported.
    EXPECT_TRUE(trace42(bytes({0xEA}) + std::string(62, 'H') + bytes({0}) + bytes({0xEA})).result.losses.empty());
}

// A failed put on the export side ends the conversion with that status.
TEST(Wp42Import, FailedWriteIsReturned)
{
    std::string in = scratch42() + "/write_fail.wp42";
    write_file(in, "one\x0a" "two\x0a" "three\x0a");
    FaultPlan faults;
    // The first write already fails, so the status has to travel back from the text export through
    // the import that feeds it.
    faults.fail_write = 1;
    ConvRun run = convert("wordperfect42_import", in, "plain_text_export", "write_fail.txt", faults);
    EXPECT_EQ(run.status, ST_WRITE_FAILED);
    // The import is stopped in the middle of its work here, and must still release what it holds.
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

}  // namespace
