// wordstar_import_test.cpp - WordStar import: the real WordStar 4.0 files against their own bytes and
// through RTF into LibreOffice, byte fixtures of the codes, records and dot commands, version checks
// and inputs that once could overrun or loop.
#include "family_test_util.h"

namespace {

const std::string FROM = "wordstar_import";

// The body of a trace: what follows the page-number position and the numbering definition that
// every conversion starts with.
std::vector<std::string> body(const std::string& input, uint16_t format = 0, Status* status = nullptr)
{
    std::vector<std::string> lines = trace_of(FROM, input, format, status);
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return lines;
    EXPECT_EQ(lines[0], "TK_PAGEFMT_PAGENUM_POS position=6");
    EXPECT_EQ(lines[1].compare(0, 15, "TK_DEF_PARANUM "), 0) << lines[1];
    return std::vector<std::string>(lines.begin() + 2, lines.end());
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// The text of a WordStar file as its own bytes have it: high bits stripped, codes as blanks.
std::string own_text(const std::string& file)
{
    std::string t;
    for (unsigned char c : file) {
        c &= 0x7F;
        if (c == 0x1A) break;
        t += c < ' ' ? ' ' : (char)c;
    }
    return t;
}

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

TEST(WordStarImport, CorpusFilesKeepTheirWordsBoldAndUnderline)
{
    for (const char* name : {"SAMPLE.WS", "BOLD.WS"}) {
        std::string file = read_file(corpus(std::string("wordstar/") + name));
        Status st = 0;
        std::vector<std::string> lines = body(file, 0, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << name << " " << status_name(st);
        EXPECT_EQ(words_of(trace_text(lines)), words_of(own_text(file))) << name;
        // "bold" sits between bold on and off; the closing ^B has its high bit set in the file.
        std::string t = joined(lines);
        EXPECT_NE(t.find("TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"), std::string::npos)
            << name << "\n" << t;
    }
    std::string t = joined(body(read_file(corpus("wordstar/SAMPLE.WS"))));
    EXPECT_NE(t.find("TK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"underline\"\nTK_ATTR_OFF attr=ATTR_UNDERLINE\n"),
              std::string::npos) << t;
    // Soft line ends join the lines of a paragraph; the blank line is two hard returns.
    EXPECT_NE(t.find("TK_TEXT \"1980s because it was so easy to use.\"\nTK_HARD_RETURN\nTK_HARD_RETURN\n"),
              std::string::npos) << t;
}

// The reproducer of the look-back: ^B x ^B ^H _ is one overstrike, and TAB ^H a margin release.
TEST(WordStarImport, OverstrikeLooksBackOverToggles)
{
    std::string text = joined(body("a\x08" "b text \t\x08next \x02x\x02\x08_ end\r\n\x1a"));
    EXPECT_NE(text.find("TK_TAB kind=0x80\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TK_DISP_OVERSTRIKE len=5 data=\"x\\xc4\\x0c\\xc4_\""), std::string::npos) << text;
    EXPECT_EQ(text.find("TK_TEXT \"x\""), std::string::npos) << text;
}

// A classic-code read of a file that starts with a version record keeps the classic level: ^Y is
// no italic there; the file's own code reads it as italic.
TEST(WordStarImport, ClassicReadOfAVersionedFileKeepsItsLevel)
{
    std::string file = header_record(0x55) + "\x19it\x19\r\n";
    EXPECT_EQ(body(file, FMT_WS_CLASSIC_C), (std::vector<std::string>{"TK_TEXT \"it\"", "TK_HARD_RETURN"}));
    EXPECT_EQ(body(file, FMT_WS55), (std::vector<std::string>{"TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"it\"",
                                                               "TK_ATTR_OFF attr=ATTR_ITALIC", "TK_HARD_RETURN"}));
}

// Inputs built to make a reader look back or ahead (index marks never closed, toggles before
// backspaces, chains of overstrikes, tabs with backspaces, records inside records): 8 times the
// input costs about 8 times the reads and tokens.
TEST(WordStarImport, WorkGrowsInStepWithTheInput)
{
    std::string unit;
    unit += "\x0b" + std::string(900, 'k');                      // an index mark that never closes
    for (int i = 0; i < 20; ++i) unit += "x\x02\x13\x14\x16\x18\x02\x13\x14\x08_";  // toggles, then a backspace
    for (int i = 0; i < 20; ++i) unit += "a\x08" "b\x08" "c\x08" "d";  // overstrike chains
    for (int i = 0; i < 20; ++i) unit += "\t\x08";                // margin releases
    std::string record = "\x1d\x05";
    record += '\0';
    record += "\x01\x1d\x05";
    record += '\0';
    record += "\x01";
    for (int i = 0; i < 20; ++i) unit += record;  // a record whose length runs into the next one
    unit += "\r\n";
    auto input = [&](int k) {
        std::string s;
        for (int i = 0; i < 16 * k; ++i) s += unit;
        return s;
    };
    Converted once = convert_bytes("ws_growth_1x", FROM, "token_trace", input(1), {FMT_WS_DOT, 0});
    Converted eight = convert_bytes("ws_growth_8x", FROM, "token_trace", input(8), {FMT_WS_DOT, 0});
    ASSERT_GT(once.result.reads, 0u);
    ASSERT_GT(once.result.tokens, 0u);
    EXPECT_LT((double)eight.result.reads / once.result.reads, 8 * 1.5) << eight.result.reads << " against " << once.result.reads;
    EXPECT_LT((double)eight.result.tokens / once.result.tokens, 8 * 1.5) << eight.result.tokens << " against " << once.result.tokens;
}

TEST(WordStarImport, CorpusFilesReadThroughRtfInLibreOffice)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("ws_lo");
    std::vector<std::string> names = {"SAMPLE.WS", "BOLD.WS"};
    for (const std::string& n : names) {
        ConversionResult r = run_conversion(test_request(FROM, "rtf_export", corpus("wordstar/" + n), dir + "/" + n + ".rtf"));
        ASSERT_TRUE(conversion_succeeded(r.status)) << n << " " << r.message;
    }
    for (const std::string& n : names) {
        std::string lo = libreoffice_text(dir, n + ".rtf");
        ASSERT_FALSE(lo.empty()) << "LibreOffice did not read " << n;
        std::string own = own_text(read_file(corpus("wordstar/" + n)));
        EXPECT_GE(word_survival(own, lo), 0.99) << n << ": " << lo;
        EXPECT_GE(word_survival(lo, own), 0.99) << n << ": " << lo;
    }
}

struct ByteCase {
    const char* what;
    uint16_t format;
    std::string input;
    std::vector<std::string> expected;  // the body lines
};

TEST(WordStarImport, CodesAndDotCommandsGiveTheirTokens)
{
    const std::vector<ByteCase> cases = {
        {"soft line end inside a paragraph", 0, std::string("ab \x8d\x8a" "cd\r\n"),
         {"TK_TEXT \"ab \"", "TK_TEXT \"cd\"", "TK_HARD_RETURN"}},
        {"0x8D takes any byte after it; straight after a word it still parts it from the next", 0,
         std::string("ab\x8dXcd"), {"TK_TEXT \"ab\"", "TK_TEXT \" cd\""}},
        {"a soft line end after a blank adds none", 0, std::string("ab \x8d\x0a\xa0" "cd"), {"TK_TEXT \"ab \"", "TK_TEXT \"cd\""}},
        {"CR without LF prints over the line", 0, "abc\r___",
         {"TK_TEXT \"abc\"", "TK_HARD_RETURN", "TK_SET_ADVANCE amount=-201", "TK_TEXT \"___\""}},
        {"unmatched bold stays on", 0, "\x02" "a\x02" "b\x02" "c",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \"b\"",
          "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"c\""}},
        {"italic only from level 2", 0, "\x19i", {"TK_TEXT \"i\""}},
        {"italic at level 2", FMT_WS_DOT, "\x19i", {"TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"i\""}},
        {"flagged and soft bytes: a soft blank alone between two words is one blank", 0, std::string("\xe1\xa0\xe2"),
         {"TK_TEXT \"a b\""}},
        {"soft blanks beside a hard one add none", 0, std::string("is \xa0\xa0" "just\xa0 so"), {"TK_TEXT \"is just so\""}},
        {"the hyphen stays in the text run", 0, "well-known", {"TK_TEXT \"well-known\""}},
        {"a dot after a tab at a line start is text", FMT_WS_DOT, "\t.5 inch\r\n",
         {"TK_TAB", "TK_TEXT \".5 inch\"", "TK_HARD_RETURN"}},
        {"a tab followed by a backspace is a margin release", 0, "a\r\n\t\x08" "b",
         {"TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_TAB kind=0x80", "TK_TEXT \"b\""}},
        {"toggles between a character and the backspace join the overstrike", 0, "\x02x\x02\x08_ end",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_DISP_OVERSTRIKE len=5 data=\"x\\xc4\\x0c\\xc4_\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \" end\""}},
        {"toggles not followed by a backspace stay toggles", 0, "x\x02\x13y",
         {"TK_TEXT \"x\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"y\""}},
        {"hard space, soft hyphen, tab, page", 0, "a\x0f" "b\x1e" "c\x09" "d\x0c",
         {"TK_TEXT \"a\"", "TK_HARD_SPACE", "TK_TEXT \"b\"", "TK_SOFT_HYPHEN", "TK_TEXT \"c\"", "TK_TAB",
          "TK_TEXT \"d\"", "TK_HARD_PAGE"}},
        {"soft hyphen at a line end takes the soft line end", 0, std::string("ex\x1f\x8d\x8a" "ample"),
         {"TK_TEXT \"ex\"", "TK_SOFT_HYPHEN_EOL", "TK_TEXT \"ample\""}},
        {"overstrike", 0, "a\x08_b", {"TK_DISP_OVERSTRIKE len=2 data=\"a_\"", "TK_TEXT \"b\""}},
        {"a backspace that starts the file is dropped", 0, "\x08_x", {"TK_TEXT \"_x\""}},
        {"the end-of-file byte ends the text", 0, "ab\x1a" "cd", {"TK_TEXT \"ab\""}},
        {"index mark at level 2", FMT_WS_DOT, "x\x0bIdx\x0by",
         {"TK_TEXT \"x\"", "TK_GEN_INDEX_ENTRY heading=\"Idx\"", "TK_TEXT \"Idx\"", "TK_TEXT \"y\""}},
        {"an unclosed index mark is text", FMT_WS_DOT, "x\x0bno end", {"TK_TEXT \"x\"", "TK_TEXT \"no end\""}},
        {"dot line makes no paragraph end", FMT_WS_DOT, ".PA\r\nText\r\n",
         {"TK_HARD_PAGE", "TK_TEXT \"Text\"", "TK_HARD_RETURN"}},
        {"a period after text is text", 0, "a.PA\r\n", {"TK_TEXT \"a.PA\"", "TK_HARD_RETURN"}},
        {"comment lines", FMT_WS_DOT, ".. note\r\n.IG more\r\n",
         {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"  note\"", "TK_MISC_COMMENT", "TK_MISC_COMMENT value=0x01",
          "TK_TEXT \"  more\"", "TK_MISC_COMMENT"}},
        {".MA is read as text", FMT_WS_DOT, ".MA 3+4\r\n", {"TK_TEXT \" 3+4\"", "TK_HARD_RETURN"}},
        {"page length", FMT_WS_DOT, ".PL 0\r\n.PL 86\r\n",
         {"TK_PAGEFMT_PAGE_SIZE height=13200 width=10200 carried_49=0x0001",
          "TK_PAGEFMT_PAGE_SIZE height=16800 width=10200 carried_49=0x0001"}},
        {"page-number column", FMT_WS_DOT, ".PC 1.5i\r\n.PC 35\r\n.PC 70\r\n",
         {"TK_PAGEFMT_PAGENUM_POS position=5", "TK_PAGEFMT_PAGENUM_POS position=6", "TK_PAGEFMT_PAGENUM_POS position=7"}},
        {"left margin relative", FMT_WS_DOT, ".LM +5\r\n", {"TK_PAGEFMT_LR_MARGINS left=1800 right=1200"}},
        {"line spacing", FMT_WS_DOT, ".LS 0\r\n.LS 2\r\n",
         {"TK_PAGEFMT_LINE_SPACING spacing=256", "TK_PAGEFMT_LINE_SPACING spacing=512"}},
        {"top and bottom margins", FMT_WS_DOT, ".MT 1i\r\n.MT 3\r\n.MB 7\r\n",
         {"TK_PAGEFMT_TB_MARGINS top=1200 bottom=1600", "TK_PAGEFMT_TB_MARGINS top=600 bottom=1600",
          "TK_PAGEFMT_TB_MARGINS top=600 bottom=1200"}},
        {"line height", FMT_WS_DOT, ".LH 8\r\n", {"TK_PAGEFMT_LINE_HEIGHT height=200"}},
        {"two columns", FMT_WS_DOT, ".CO 2\r\n",
         {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200", "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4950,5250,9000,9300]",
          "TK_COLUMNS_ON"}},
        {"columns are clamped to 24", FMT_WS_DOT, ".CO 99,0.1i\r\n",
         {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200",
          "TK_DEF_COLUMNS count_flags=0x18 edges=[1200,1410,1530,1740,1860,2070,2190,2400,2520,2730,2850,3060,3180,3390,3510,3720,3840,4050,4170,4380,4500,4710,4830,5040,5160,5370,5490,5700,5820,6030,6150,6360,6480,6690,6810,7020,7140,7350,7470,7680,7800,8010,8130,8340,8460,8670,8790,9000]", "TK_COLUMNS_ON"}},
        {"header with the page number", FMT_WS_DOT, ".HE Page #\r\nx",
         {"TK_HF_HEADER_A occurrence=1 height=400", "TK_TEXT \"Page \"", "TK_PAGE_NUMBER", "TK_HF_HEADER_A",
          "TK_TEXT \"x\""}},
        {"a footer alone discontinues", FMT_WS_DOT, ".FO\r\n",
         {"TK_HF_FOOTER_A height=400", "TK_HF_FOOTER_A", "TK_PAGEFMT_PAGENUM_POS position=6"}},
        {"header lines go on at level 2", FMT_WS_DOT, ".HE one\r\n.H2 two\r\nx",
         {"TK_HF_HEADER_A occurrence=1 height=400", "TK_TEXT \"one\"", "TK_HARD_RETURN", "TK_TEXT \"two\"",
          "TK_HF_HEADER_A", "TK_TEXT \"x\""}},
        {"a header is one line at level 1", 0, ".HE one\r\n.H2 two\r\n",
         {"TK_HF_HEADER_A occurrence=1 height=400", "TK_TEXT \"one\"", "TK_HF_HEADER_A",
          "TK_HF_HEADER_A occurrence=1 height=400", "TK_TEXT \"two\"", "TK_HF_HEADER_A"}},
        {"odd-page header at level 4", FMT_WS5, header_record(0x50) + ".HEO odd\r\n.H2O more\r\n",
         {"TK_HF_HEADER_A occurrence=2 height=400", "TK_TEXT \"odd\"", "TK_HARD_RETURN", "TK_TEXT \"more\"",
          "TK_HF_HEADER_A"}},
        {"contents entry", FMT_WS_DOT, ".TC Chapter 1\r\nx",
         {"TK_GEN_MARK_BEGIN", "TK_TEXT \"Chapter 1\"", "TK_GEN_MARK_END", "TK_TEXT \"x\""}},
        {"index line", FMT_WS_DOT, ".IX Heading,Sub\r\n",
         {"TK_GEN_INDEX_ENTRY len=3 heading=\"Heading\" subheading=\"Sub\""}},
        {"unknown letters keep the rest of the line", FMT_WS_DOT, ".ZZ top\r\n", {"TK_TEXT \"ZZ top\"", "TK_HARD_RETURN"}},
    };
    for (const ByteCase& c : cases) {
        Status st = 0;
        std::vector<std::string> got = body(c.input, c.format, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << ": " << status_name(st);
        EXPECT_EQ(joined(got), joined(c.expected)) << c.what;
    }
}

TEST(WordStarImport, VersionHeaderDecidesTheVariant)
{
    struct Case {
        uint16_t format;
        uint8_t version;
        uint16_t status;  // low half
    };
    const Case cases[] = {
        {FMT_WS7, 0x70, ST_END_OF_INPUT}, {FMT_WS6, 0x70, ST_BAD_FORMAT}, {FMT_WS5, 0x50, ST_END_OF_INPUT},
        {FMT_WS55, 0x50, ST_BAD_FORMAT},  {FMT_WS_CLASSIC_A, 0x70, ST_END_OF_INPUT},
    };
    for (const Case& c : cases) {
        Status st = 0;
        std::vector<std::string> lines = trace_of(FROM, header_record(c.version) + "\x19Hi\x19", c.format, &st);
        if (c.status == ST_BAD_FORMAT) {
            EXPECT_EQ(status_low(st), ST_BAD_FORMAT) << c.format;
            continue;
        }
        EXPECT_TRUE(conversion_succeeded(st)) << c.format << " " << status_name(st);
        // The header is skipped; a classic read of a later file keeps the classic level, so ^Y is
        // italic only under the file's own code.
        std::string t = joined(lines);
        bool italic = t.find("TK_ATTR_ON attr=ATTR_ITALIC\nTK_TEXT \"Hi\"\nTK_ATTR_OFF attr=ATTR_ITALIC\n") != std::string::npos;
        EXPECT_EQ(italic, c.format != FMT_WS_CLASSIC_A) << c.format << "\n" << t;
        if (c.format == FMT_WS_CLASSIC_A) {
            EXPECT_NE(t.find("TK_TEXT \"Hi\""), std::string::npos) << t;
        }
    }
    // A file without the header is refused under a code that needs one, and read as classic.
    Status st = 0;
    trace_of(FROM, "plain", FMT_WS5, &st);
    EXPECT_EQ(status_low(st), ST_BAD_FORMAT);
    EXPECT_EQ(trace_text(body("plain", FMT_WS_CLASSIC_B)), "plain ");
}

TEST(WordStarImport, RecordsGiveNotesCommentsTabsAndIndexEntries)
{
    auto word = [](uint16_t v) { return std::string(1, (char)(v & 0xFF)) + std::string(1, (char)(v >> 8)); };
    auto record = [&](uint8_t type, const std::string& body) {
        uint16_t l = (uint16_t)(body.size() + 4);
        return "\x1d" + word(l) + std::string(1, (char)type) + body + word(l) + "\x1d";
    };
    std::string note_head = word(1) + word(0x8009) + "\x30" + record(3, std::string(4, '\0') + "\x30");
    std::string doc = header_record(0x50) + "a" + record(3, note_head + " note \x02" "b") + "c" +
                      record(6, word(1) + word(0) + "\x06" + "remark") + record(9, word(180) + word(144) + "#\x02") +
                      record(14, "Head,Sub") + record(13, "xx") + record(21, "skipped\x1a") + "d";
    Status st = 0;
    std::vector<std::string> got = body(doc, FMT_WS5, &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    const std::vector<std::string> want = {
        "TK_TEXT \"a\"", "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" note \"", "TK_ATTR_ON attr=ATTR_BOLD",
        "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_NOTE_FOOTNOTE", "TK_TEXT \"c\"", "TK_MISC_COMMENT value=0x01",
        "TK_TEXT \"remark\"", "TK_MISC_COMMENT", "TK_TAB kind=0x40", "TK_GEN_INDEX_ENTRY len=3 heading=\"Head\" subheading=\"Sub\"",
        "TK_DISP_PARANUM", "TK_TEXT \"d\""};
    EXPECT_EQ(joined(got), joined(want));
}

// The import clears only what it wrote after each put: every token, of every kind of record it fills,
// must find the whole buffer as one that is cleared in full after each put would hold it.
TEST(WordStarImport, EveryTokenFindsTheBufferAsAFullClearLeavesIt)
{
    auto word = [](uint16_t v) { return std::string(1, (char)(v & 0xFF)) + std::string(1, (char)(v >> 8)); };
    auto record = [&](uint8_t type, const std::string& body) {
        uint16_t l = (uint16_t)(body.size() + 4);
        return "\x1d" + word(l) + std::string(1, (char)type) + body + word(l) + "\x1d";
    };
    std::string wide_ruler = ".RR " + std::string(60, '-') + "!" + std::string(40, '-') + "#----R\r\n";
    std::string records = record(3, word(1) + word(0x8009) + "\x30" + " note \x02" "b") +
                          record(6, word(1) + word(0) + "\x06" + "remark") + record(9, word(180) + word(144) + "#\x02") +
                          record(14, std::string(70, 'h') + "," + std::string(70, 's')) + record(13, "xx");
    const std::pair<uint16_t, std::string> inputs[] = {
        {FMT_WS_DOT, std::string(3000, 'w') + "\r\n\x02" "bold\x02 \x13u\x13 \x01" "alt\x0e \x1b\x82\x1c x\x08_ \t\x08" "m\r\n"},
        {FMT_WS_DOT, "x\x0bIndex entry\x0by \x0bunclosed " + std::string(1100, 'z') + "\r\nab\rcd\r\n"},
        {FMT_WS_DOT, wide_ruler + "text\r\n.RR ---!---1\r\n.RR\r\n\r\n.TB 5,#10,1.5\"\r\n.CO 3,0.5\"\r\n.CO 1\r\n"},
        {FMT_WS_DOT, ".E# 5\r\n.F# *\r\n.P# 1,2 (1.a)\r\n.P# x\r\n.HE Page #\r\n.FO \\# foot\r\n.LA 33\r\n.L# P5,3\r\n"},
        {FMT_WS_DOT, ".IX " + std::string(80, 'h') + "," + std::string(80, 's') + "\r\n.TC 2 Chapter\r\n.FI other.ws\r\n"
                     ".LH 8\r\n.LS 2\r\n.MT 1i\r\n.MB 7\r\n.CW 10\r\n.PL 86\r\n.PC 70\r\n.LM +5\r\n.PN 4\r\nend\r\n"},
        {FMT_WS5, header_record(0x50) + "a" + records + "d" + wide_ruler + records},
    };
    for (const auto& in : inputs) {
        ConvertOptions full;
        full.from_format = in.first;
        full.to_format = 1;
        ConvertOptions own = full;
        own.to_format = 0;
        Converted a = convert_bytes("ws-buffer", FROM, "buffer_probe_export", in.second, own);
        Converted b = convert_bytes("ws-buffer", FROM, "buffer_probe_export", in.second, full);
        EXPECT_TRUE(conversion_succeeded(a.result.status)) << status_name(a.result.status);
        EXPECT_GT(split_lines(a.output).size(), 4u);
        EXPECT_EQ(a.output, b.output) << in.second.substr(0, 60);
    }
}

TEST(WordStarImport, DamagedAndHostileInputsEndCleanly)
{
    auto word = [](uint16_t v) { return std::string(1, (char)(v & 0xFF)) + std::string(1, (char)(v >> 8)); };
    // A record length below the minimum is corrupt.
    Status st = 0;
    trace_of(FROM, "a\x1d" + word(2) + "\x09xyz", 0, &st);
    EXPECT_EQ(status_low(st), ST_CORRUPT);
    trace_of(FROM, "a\x1d" + word(5) + "\x03" + "xyzxyz", 0, &st);
    EXPECT_EQ(status_low(st), ST_CORRUPT) << "a note record needs its header";
    // A record that runs past the end of the input ends the input; the text before it stays.
    std::vector<std::string> lines = body("text\x1d" + word(60000) + "\x03" + word(1) + word(0) + "\x30tail", 0, &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(lines.at(0), "TK_TEXT \"text\"");
    // Notes nested in notes are read only a few deep; the rest is skipped by its length.
    std::string inner = "core";
    for (int i = 0; i < 100; ++i) {
        std::string b = word(1) + word(0) + "\x30" + "<" + inner + ">";
        uint16_t l = (uint16_t)(b.size() + 4);
        inner = "\x1d" + word(l) + "\x03" + b + word(l) + "\x1d";
    }
    lines = body(inner + "after", FMT_WS_CLASSIC_A, &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(lines.back(), "TK_TEXT \"after\"");
    // Long lines and runs: 2048 bytes a run at most.
    lines = body(std::string(2049, 'x') + "\r\n" + std::string(3000, 'y') + "\r\n" + "." + std::string(3000, 'L'));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "TK_TEXT \"" + std::string(2048, 'x') + "\"");
    EXPECT_EQ(lines[1], "TK_TEXT \"x\"");
    // Dot commands cut off by the end of the input, and every byte value alone, convert.
    for (const char* cut : {".", ".H", ".HE", ".RR", ".TB", ".P#", ".CO 3,", ".LM +", ".PC 1.", ".FI name", ".HE\r\n.H"})
        for (uint16_t format : {FMT_WS_CLASSIC_A, FMT_WS_DOT}) {
            trace_of(FROM, cut, format, &st);
            EXPECT_TRUE(conversion_succeeded(st)) << cut << " " << status_name(st);
        }
    for (int b = 0; b < 256; ++b) {
        trace_of(FROM, std::string(1, (char)b) + "z", FMT_WS_DOT, &st);
        EXPECT_TRUE(conversion_succeeded(st) || status_low(st) == ST_CORRUPT) << b << " " << status_name(st);
    }
}

// The format has no header of its own: a file that starts with another format's signature is
// refused rather than read as text, and the refusal says what the file looks like; a file without
// the version record its code needs says why.
TEST(WordStarImport, FilesOfOtherFormatsAreRefusedInWords)
{
    const struct {
        std::string file;
        uint16_t format;
        const char* said;
    } cases[] = {
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), 0,
         "a compound file (Word 6 or later, or a WordPerfect 6 container)"},
        {"\xFFWPC\x10\x00\x00\x00\x01\x0a", 0, "a WordPerfect 5 or 6 document"},
        {"{\\rtf1\\ansi hello}", 0, "an RTF document"},
        {"PK\x03\x04\x14\x00", 0, "a zip archive (such as .docx or .odt)"},
        {"%PDF-1.4\n", 0, "a PDF document"},
        {"[ver]\r\n\t4\r\n", 0, "an Ami Pro document"},
        {"%!PS-Adobe-3.0\n", FMT_WS5, "a PostScript document"},
        {"", FMT_WS6, "the file is empty"},
        {"plain", FMT_WS5, "no version record at its start (files of format codes 30 to 33 have none)"},
        {"\x1d\x7d", FMT_WS5, "it ends inside its version record"},
        {header_record(0x50) + "Hi", FMT_WS7, "a WordStar 5 file: read it with format code 34"},
        {header_record(0x42) + "Hi", FMT_WS55, "its version record names no WordStar version"},
    };
    for (const auto& c : cases) {
        ConvertOptions o;
        o.from_format = c.format;
        Converted got = convert_bytes("ws_foreign", FROM, "token_trace", c.file, o);
        EXPECT_EQ(status_low(got.result.status), ST_BAD_FORMAT) << c.said;
        EXPECT_EQ(got.result.message, c.said);
    }
    // Text that only looks like such a start further in is read.
    Converted text = convert_bytes("ws_foreign", FROM, "token_trace", "a {\\rtf is text\r\n");
    EXPECT_TRUE(conversion_succeeded(text.result.status));
}

}  // namespace
