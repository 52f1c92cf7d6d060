// wp42_export_test.cpp - WordPerfect 4.2 export: the bytes written for token scripts, and failures.
#include <gtest/gtest.h>

#include "wp42_test_util.h"

namespace {

// Runs short token scripts and small built documents through the WordPerfect 4.2 writer and checks
// what comes out. A table row pairs its input with the bytes or the loss count it must give;
// export42 or convert performs the conversion and returns a ConvRun, whose status, text and result
// counters the assertions then read. Two further tests use the counters of one good run as their
// yardstick: one makes each counted write fail in turn, the other holds the number of calls
// against the size of the output. Files go to the scratch42 directory under fixed names, so a
// later case overwrites an earlier one.
struct Case {
    const char* name;
    const char* script;
    // Held as std::string because many rows contain zero bytes, at which a plain C string would
    // end.
    std::string written;
};

TEST(Wp42Export, TokensGiveTheirBytes)
{
    // The length has to be given explicitly: a string built from the literal "\0" alone would be
    // empty. In the table row these zeros stand before the column bytes, and 44 more follow them.
    const std::string zeros48(48, '\0');
    // Horizontal positions are written as columns of 120 units, target before current: target=2400
    // current=1200 gives 20, 10. The table's columns run from 10 to 30 and from 30 to 50 and are
    // written one column in from each edge, as 11, 29, 31, 49. Vertical sizes count half lines of
    // 100 units, so 1200 gives 0x0C and size=400 gives 4. A literal such as "\x06" "3^x~" must
    // stay split, since a hex escape would otherwise swallow the digit after it.
    const Case cases[] = {
        {"superscript characters", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_TEXT \"ab\"\n", bytes({0xBC, 'a', 0xBC, 'b'})},
        {"merge field closes with ^ once", "TK_MERGE_FIELD\nTK_TEXT \"3~x~\"\n", "\x06" "3^x~"},
        {"left tab with dot leader", "TK_TAB kind=0x10 current=1200 target=2400\n",
         bytes({0xC4, 0x89, 20, 10, 0xC4, 0x84})},
        {"decimal tab with a comma", "TK_SET_ALIGN_CHAR align_char=0x002c\nTK_TAB kind=0x40 current=1200 target=2400\n"
                                     "TK_TEXT \"1,5\"\nTK_END_ALIGN\n",
         bytes({0xD8, '.', ',', 0xD8, 0xC4, ',', 20, 10, 0xC4}) + "1,5\x84"},
        {"centred between the margins", "TK_TAB kind=0xe0 current=1200 target=4800\nTK_TEXT \"T\"\nTK_END_ALIGN\n",
         bytes({0xC3, 0x00, 40, 10, 0xC3}) + "T\x83"},
        {"top and bottom margins", "TK_PAGEFMT_TB_MARGINS top=1200 bottom=1200\n",
         bytes({0xCE, 0x0C, 0x0C, 0xCE, 0xD0, 0x42, 0x6C, 0x42, 0x6C, 0xD0})},
        {"table of two columns", "TK_DEF_TABLE column_count=2 left_edge=1200 width=[2400,2400]\nTK_TABLE_CELL column=0\n"
                                 "TK_TEXT \"a\"\nTK_TABLE_CELL column=1\nTK_TEXT \"b\"\nTK_TABLE_OFF\n",
         bytes({0xF3, 0x00}) + zeros48 + bytes({0x82, 11, 29, 31, 49}) + std::string(44, '\0') +
             bytes({0xF3, 0xEC, 0x00, 0x00, 0xEC, 0x87, 'a', 0x0C, 'b', 0xEC, 0x01, 0x00, 0xEC, 0xAF})},
        {"watermark dropped", "TK_TEXT \"x\"\nTK_HF_WATERMARK_A\nTK_TEXT \"gone\"\nTK_HF_WATERMARK_A\nTK_TEXT \"y\"\n", "xy"},
        {"hidden text dropped", "TK_TEXT \"x\"\nTK_MARK_HIDDEN\nTK_TEXT \"gone\"\nTK_MARK_HIDDEN value=0x80\nTK_TEXT \"y\"\n",
         "xy"},
        {"font that matches no row", "TK_FONT_CHANGE char_width=100 type_bits=0x1234\n",
         bytes({0xCB, 0x0A, 0x01, 12, 0x01, 0xCB})},
        {"line height of 0 keeps the last", "TK_PAGEFMT_LINE_HEIGHT height=0\nTK_BLOCK_PROTECT size=400\n",
         bytes({0xD5, 6, 6, 0xD5, 0xEC, 0x00, 4, 0xEC})},
        {"bold and double underline", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE\nTK_TEXT \"w\"\n"
                                      "TK_ATTR_OFF attr=ATTR_DOUBLE_UNDERLINE\nTK_ATTR_OFF attr=ATTR_BOLD\n",
         bytes({0x9D, 0xDA, 0x00, 0x01, 0xDA, 0x94, 'w', 0x95, 0x9C})},
        {"header with its text", "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"H\"\nTK_HF_HEADER_A\n",
         bytes({0xD1, 0x04, 0x00, 0xFF, 0xFF, 10, 74, 'H', 0xFF, 0x02, 0x04, 0xD1})},
        {"footnote", "TK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\n",
         bytes({0xE2, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 10, 74, 'n', 0xE2})},
        {"paragraph spacing", "TK_MARK_PARA_SPACING before=400 after=200\nTK_TEXT \"p\"\nTK_HARD_RETURN\n",
         "\x0a\x0ap\x0a\x0a"},
        {"invisible return keeps words apart", "TK_TEXT \"a\"\nTK_INVISIBLE_RETURN\nTK_TEXT \"b\"\n", "a\x0d" "b"},
        {"text bytes outside the character range", "TK_TEXT \"a\\xc1b\"\n", "a b"},
        {"italic and reverse video", "TK_ATTR_ON attr=ATTR_ITALIC\nTK_TEXT \"i\"\nTK_ATTR_OFF attr=ATTR_ITALIC\n"
                                     "TK_ATTR_ON attr=ATTR_REVERSE_VIDEO\nTK_TEXT \"r\"\nTK_ATTR_OFF attr=ATTR_REVERSE_VIDEO\n",
         bytes({0xB2, 'i', 0xB3, 0x96, 'r', 0x97})},
        {"short authority entry, then its empty closing token",
         "TK_GEN_TOA_ENTRY section=0x20 short_form=\"Short\"\nTK_GEN_TOA_ENTRY\nTK_TEXT \"after\"\n",
         bytes({0xED, 0x20, 0x00}) + "Short" + bytes({0x00, 0xED}) + "after"},
        {"full authority entry", "TK_GEN_TOA_ENTRY section=0x01 short_form=\"S\"\nTK_TEXT \"Full\"\nTK_GEN_TOA_ENTRY\n",
         bytes({0xED, 0x01, 0x00, 'S', 0x00}) + "Full" + bytes({0xED})},
        {"printer command escapes high bytes", "TK_MISC_PRINTER_CMD len=2 data=\"\\x1b\\xc0\"\n",
         bytes({0xDF, 0x1B, 0xBF, 0x01, 0xDF})},
        {"hyphen as the character readers keep", "TK_TEXT \"Non\"\nTK_HYPHEN\nTK_TEXT \"Windows\"\nTK_HYPHEN_EOL\n",
         "Non-Windows\xaa"},
        {"math negate", "TK_MATH_NEGATE\nTK_TEXT \"1\"\n", "\xb1" "1"},
        {"extended character in an overstrike", "TK_DISP_OVERSTRIKE len=5 data=\"e\\xc0)\\x01\\xc0\"\n",
         bytes({'e', 0x99, 0xE1, 0x82, 0xE1})},
        {"header left open at the end is closed", "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"H\"\n",
         bytes({0xD1, 0x04, 0x00, 0xFF, 0xFF, 10, 74, 'H', 0xFF, 0x02, 0x04, 0xD1})},
        {"footnote and comment left open at the end are closed",
         "TK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_MISC_COMMENT\nTK_TEXT \"c\"\n",
         bytes({0xE2, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 10, 74, 'n', 0xF2, 0x00, 0x0A, 0x00, 0x00, 'c', 0xF2,
                0xE2})},
    };
    for (const Case& c : cases) {
        ConvRun run = export42(c.script);
        // A failed ASSERT leaves the whole test, so the rows after it do not run; the EXPECT
        // checks below let the loop go on. The message adds the text of the .err file beside the
        // script.
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status)
                                                      << read_file(scratch42() + "/in.script.err");
        // Both sides are turned into hex so that a mismatch in control bytes can be read in the
        // test log.
        EXPECT_EQ(hex(run.text), hex(c.written)) << c.name;
        // This matters most for the rows whose header, footnote or comment is still open when the
        // script ends.
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
}

// Text the writer leaves out (4.2 has no watermarks, captions or hidden text) is reported; the
// document is still written.
TEST(Wp42Export, DroppedTextIsReported)
{
    // Hides the outer Case inside this test. No expected bytes are needed, because each script
    // must come out as the single letter y.
    struct Case {
        const char* name;
        const char* script;
        // Counts dropped pieces, not letters: two TK_TEXT lines inside a watermark give 2. The
        // hard return in the equation row adds nothing, while each of the two note option tokens
        // counts as one.
        uint32_t runs;  // 0: nothing is left out
    };
    // The closing "y" stands after the dropped part, so it also shows that skipping stops at the
    // closing token. The last two rows guard against a report when no text was lost.
    const Case cases[] = {
        {"watermark", "TK_HF_WATERMARK_A\nTK_TEXT \"gone\"\nTK_TEXT \"too\"\nTK_HF_WATERMARK_A\nTK_TEXT \"y\"\n", 2},
        {"hidden text", "TK_MARK_HIDDEN\nTK_TEXT \"gone\"\nTK_MARK_HIDDEN value=0x80\nTK_TEXT \"y\"\n", 1},
        {"caption", "TK_MARK_CAPTION\nTK_TEXT \"Figure\"\nTK_MARK_CAPTION\nTK_TEXT \"y\"\n", 1},
        {"equation source", "TK_BOX_EQUATION number=0x0020\nTK_TEXT \"x~=~{1}over{2}\"\nTK_HARD_RETURN\nTK_BOX_EQUATION\nTK_TEXT \"y\"\n", 1},
        {"note options", "TK_DEF_FOOTNOTE_OPTS\nTK_DEF_ENDNOTE_OPTS\nTK_TEXT \"y\"\n", 2},
        {"an empty watermark", "TK_HF_WATERMARK_A\nTK_HF_WATERMARK_A\nTK_TEXT \"y\"\n", 0},
        {"plain text", "TK_TEXT \"y\"\n", 0},
    };
    for (const Case& c : cases) {
        ConvRun run = export42(c.script);
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        EXPECT_EQ(run.text, "y") << c.name;
        // Rows without a loss must stop here, as losses[0] would be read from an empty list.
        if (!c.runs) {
            EXPECT_TRUE(run.result.losses.empty()) << c.name;
            continue;
        }
        // Drops of one kind share a single entry: the watermark row loses two texts and still has
        // one entry, with count 2. ASSERT protects the indexing below.
        ASSERT_EQ(run.result.losses.size(), 1u) << c.name;
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_LEFT_OUT) << c.name;
        EXPECT_EQ(run.result.losses[0].count, c.runs) << c.name;
    }
}

// Codes that the 4.2 import reads come back from the 4.2 writer as they were.
TEST(Wp42Export, ReadCodesComeBackThroughTheImport)
{
    // Builds the code as the import reads it: 14 zero bytes, then the seven level bytes, between
    // two 0xE5 bytes, 23 bytes in total.
    auto numbering = [](std::initializer_list<int> levels) {
        return bytes({0xE5}) + std::string(14, '\0') + bytes(levels) + bytes({0xE5});
    };
    // The writer uses another code for the same levels: 21 zero bytes, the seven levels and 14
    // zero bytes between two 0xEE bytes, 44 in total. What must survive unchanged is the level
    // bytes and their order.
    auto written_numbering = [](std::initializer_list<int> levels) {
        return bytes({0xEE}) + std::string(21, '\0') + bytes(levels) + std::string(14, '\0') + bytes({0xEE});
    };
    struct {
        const char* name;
        std::string document;
        std::string kept;  // a stretch of the written file
    } cases[] = {
        {"italic", "plain " + bytes({0xB2}) + "italic" + bytes({0xB3}) + " x", bytes({0xB2}) + "italic" + bytes({0xB3})},
        {"reverse video", bytes({0x96}) + "rev" + bytes({0x97}), bytes({0x96}) + "rev" + bytes({0x97})},
        {"legal numbering", numbering({0x05, 0x15, 0x25, 0x34, 0x13, 0x22, 0x31}) + "x",
         written_numbering({0x05, 0x15, 0x25, 0x34, 0x13, 0x22, 0x31})},
        {"outline numbering", numbering({0x10, 0x12, 0x14, 0x13, 0x34, 0x33, 0x21}) + "x",
         written_numbering({0x10, 0x12, 0x14, 0x13, 0x34, 0x33, 0x21})},
        {"proportional pitch", bytes({0xCB, 0x0A, 0x01, 0xF6, 0x01, 0xCB}) + "x", bytes({0xCB, 0x0A, 0x01, 0xF6, 0x01, 0xCB})},
        {"fixed pitch", bytes({0xCB, 0x0A, 0x01, 0x0C, 0x01, 0xCB}) + "x", bytes({0xCB, 0x0A, 0x01, 0x0C, 0x01, 0xCB})},
    };
    for (auto& c : cases) {
        std::string in = scratch42() + "/codes.wp42";
        write_file(in, c.document);
        ConvRun run = convert("wordperfect42_import", in, "wordperfect42_export", "codes.rt.wp42");
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        // A search, not a comparison of the whole file, so the writer may put other codes around
        // the stretch.
        EXPECT_NE(run.text.find(c.kept), std::string::npos) << c.name << ": " << hex(run.text);
    }
}

// A failed write ends the conversion with its status and leaves no output behind.
TEST(Wp42Export, FailedWriteIsReturned)
{
    // Every write of the clean run in turn, the last (the flush at the end) included.
    const char* script = "TK_TEXT \"one\"\nTK_HARD_RETURN\nTK_TEXT \"two\"\n";
    // The run without a planned failure supplies the number of writes that the loop below steps
    // through.
    ConvRun clean = export42(script);
    ASSERT_EQ(clean.status, ST_OK);
    // With a count of 0 the loop would not run at all and the test would pass without checking
    // anything.
    ASSERT_GT(clean.result.writes, 0u);
    // Writes are numbered from 1, so the upper bound is included: with three writes, n takes the
    // values 1, 2 and 3.
    for (uint32_t n = 1; n <= clean.result.writes; ++n) {
        // A fresh plan for each round, so that just one chosen write is set to fail.
        FaultPlan faults;
        faults.fail_write = n;
        ConvRun run = export42(script, faults);
        EXPECT_EQ(run.status, ST_WRITE_FAILED) << "write " << n;
        EXPECT_TRUE(run.text.empty()) << "write " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "write " << n;
    }
}

// Text is written and read in runs, not a service call per byte: a document of about 200 KB
// takes a few hundred writes and reads, and every paragraph comes back (runs cross the blocks).
TEST(Wp42Export, TextTakesFewServiceCallsEachWay)
{
    std::string script;
    // Each paragraph is 45 characters plus the digits of its number and one byte for the return,
    // so 3000 of them make roughly 149,000 bytes, well over the floor of 100,000 checked below.
    for (int i = 0; i < 3000; i++)
        script += "TK_TEXT \"Paragraph " + std::to_string(i) + " holds some ordinary words of text.\"\nTK_HARD_RETURN\n";
    ConvRun out = export42(script);
    ASSERT_EQ(out.status, ST_OK);
    ASSERT_GT(out.text.size(), 100000u);
    // The limit is one call per 100 bytes, about 1,490 here. A writer that made a call for each
    // byte would exceed it a hundredfold.
    EXPECT_LT(out.result.writes, out.text.size() / 100) << out.result.writes << " writes";
    std::string path = scratch42() + "/runs.wp42";
    write_file(path, out.text);
    // Reads the exported file back as a token trace, so the same limit can be applied to the reads
    // of the import.
    ConvRun back = trace_file("wordperfect42_import", path);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_LT(back.result.reads, out.text.size() / 100) << back.result.reads << " reads";
    size_t paragraphs = 0;
    // Searching again from at + 1 steps past the match just counted; from at itself the loop would
    // find the same place for ever. A phrase split between two TK_TEXT lines would not be found,
    // and the count would fall short.
    for (size_t at = back.text.find("ordinary words"); at != std::string::npos; at = back.text.find("ordinary words", at + 1))
        paragraphs++;
    EXPECT_EQ(paragraphs, 3000u);
    // Numbering starts at 0, so 2999 is the last paragraph; finding it shows that the end of the
    // document was not lost.
    EXPECT_NE(back.text.find("Paragraph 2999 holds"), std::string::npos);
}

}  // namespace
