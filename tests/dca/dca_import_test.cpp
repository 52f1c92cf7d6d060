// dca_import_test.cpp - dca_import: the real document against iconv, text-unit and control-sequence
// rules as token traces, the block file and the stream form, and damaged inputs.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>

#include "dca_test_util.h"

namespace {

std::string corpus_file() { return read_file(std::string(XLAT_CORPUS_DIR) + "/dca/testIBM_DCA.rft"); }

// The EBCDIC bytes of a document's E8 07 text units, walked by the fields' own lengths.
std::string text_unit_bytes(const std::string& doc)
{
    // The two length bytes are big-endian and count the whole field with its five-byte head, so
    // the text is the ll - 5 bytes from i + 5. Adding ll then lands on the next field, whatever
    // its type.
    std::string text;
    size_t i = 0;
    while (i + 5 <= doc.size()) {
        size_t ll = (unsigned char)doc[i] << 8 | (unsigned char)doc[i + 1];
        // A length below 5 cannot cover the field's own head. Stopping here keeps ll - 5 from
        // wrapping below zero and keeps a zero length from holding the loop on one field.
        if (ll < 5) break;
        // The appended 0x40 is an EBCDIC space. It keeps the last word of one unit from running
        // into the first word of the next when the bytes are split into words.
        if ((unsigned char)doc[i + 2] == 0xE8 && doc[i + 3] == 0x07) text += doc.substr(i + 5, ll - 5) + "\x40";
        i += ll;
    }
    return text;
}

std::vector<std::string> body_lines(const std::string& trace)
{
    // Only what the text put: the format tokens of the unit's start are left out.
    std::vector<std::string> out;
    for (const std::string& l : trace_lines(trace)) {
        // rfind with position 0 can only match at the start of the line, so each of these is a
        // prefix test. Tests that check a page format or font token must therefore use trace_lines
        // and not body_lines.
        if (l.rfind("TK_PAGEFMT_", 0) == 0 || l.rfind("TK_FONT_CHANGE", 0) == 0 ||
            l.rfind("TK_SET_LINE_NUMBERING", 0) == 0)
            continue;
        out.push_back(l);
    }
    return out;
}

TEST(DcaImportCorpus, TextKeepsTheWordsOfItsTextUnitsInOrder)
{
    std::string doc = corpus_file();
    ASSERT_FALSE(doc.empty());
    std::vector<std::string> expected = iconv_words(text_unit_bytes(doc));
    // Two empty lists would compare equal below, so the reference side must first prove that it
    // found a real amount of text.
    ASSERT_GT(expected.size(), 50u);
    TraceRun r = dca_text_bytes(doc);
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status) << " " << r.result.message;
    EXPECT_EQ(words_of(r.trace), expected);
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

TEST(DcaImportCorpus, CentredBoldTitleThenParagraphs)
{
    TraceRun r = dca_trace_bytes(corpus_file());
    ASSERT_TRUE(conversion_succeeded(r.status));
    std::vector<std::string> lines = body_lines(r.trace);
    // The title: bold on, centred between the margins (D4 0F 01, spaces, D4 0B 03), closed at its line end.
    // The in-text format change (D4 02) that starts the text unit starts no empty paragraph.
    auto at = std::find(lines.begin(), lines.end(), "TK_ATTR_ON attr=ATTR_BOLD");
    ASSERT_NE(at, lines.end());
    // The checks below index at[1] to at[3], so four lines must exist from the bold token on.
    // Being an ASSERT, this ends the test before an index can pass the end.
    ASSERT_GE(lines.end() - at, 4);
    EXPECT_EQ(std::count(lines.begin(), at, "TK_HARD_RETURN"), 0);
    // The tab carries the centring and its target is the centre point: 5100 in 1/1200 inch is 4.25
    // inches. The text and TK_END_ALIGN must follow directly, so the order of the tokens is
    // checked as well as their presence.
    EXPECT_EQ(at[1].rfind("TK_TAB kind=0xe0", 0), 0u) << at[1];
    EXPECT_NE(at[1].find("target=5100"), std::string::npos) << at[1];
    EXPECT_EQ(at[2], "TK_TEXT \"Sluwe Sjaantje sloeg de slome slager\"");
    EXPECT_EQ(at[3], "TK_END_ALIGN");
    // The A4 page of the primary format unit, in 1/1200 inch.
    std::vector<std::string> all = trace_lines(r.trace);
    // Page format tokens are filtered out of body_lines, so this search runs over the whole trace.
    // 14030 / 1200 is 11.69 inches and 9920 / 1200 is 8.27 inches, the height and width of A4.
    EXPECT_NE(std::find(all.begin(), all.end(), "TK_PAGEFMT_PAGE_SIZE height=14030 width=9920 paper_type=1"), all.end());
}

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!have_tool(name)) {                                      \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

TEST(DcaImportCorpus, LibreOfficeReadsTheWordsThroughRtf)
{
    // Both branches of the macro return from the function they stand in, so it has to be used in
    // the test body itself and before any work that needs the tool.
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("dca-lo");
    std::string in = std::string(XLAT_CORPUS_DIR) + "/dca/testIBM_DCA.rft";
    ConversionResult r = run_conversion(test_request("dca_import", "rtf_export", in, dir + "/doc.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    // The private profile under the scratch directory keeps this run apart from the user's own
    // LibreOffice settings and from an instance that is already open. The result of the command is
    // not looked at here; the check for doc.txt that follows shows whether the conversion worked.
    run_command("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                "/profile --headless --norestore --infilter=\"Rich Text Format\" --convert-to txt:Text --outdir " + dir +
                " doc.rtf >/dev/null 2>&1");
    ASSERT_TRUE(file_exists(dir + "/doc.txt"));
    std::string text = read_file(dir + "/doc.txt");
    // A UTF-8 byte order mark would stick to the first word and make it differ from the expected
    // one, so it is removed before the split into words.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    EXPECT_EQ(words_of(text), iconv_words(text_unit_bytes(corpus_file())));
}

// One row of the table below. flow stands last with a default of 1, so a row names it only when it
// wants line ends without flow, as the second row does with its trailing 0.
struct TextCase {
    const char* name;
    std::string text;  // the body of one text unit (ending with a form feed where wanted)
    std::vector<std::string> expected;
    uint8_t flow = 1;
};

TEST(DcaImportText, UnitsAndSequencesBecomeTokens)
{
    const std::string A = ebcdic("A"), B = ebcdic("B");
    // Some rows depend on what follows a byte: one 0x15 with flow gives a soft return, but two in
    // a row give two hard ones. The backspace row takes b back out of the pending text, leaving
    // "a" and an overstrike of "b_". The unknown sequence ends its parameters with 2B, which would
    // start a new sequence if it were not skipped by length. In the centre row the three spaces
    // move the position from the 1200 margin by 3 * 120 to 1560.
    const TextCase cases[] = {
        {"soft line end with flow", A + "\x15" + B + "\x0C", {"TK_TEXT \"A\"", "TK_SOFT_RETURN", "TK_TEXT \"B\""}},
        {"line end without flow is hard", A + "\x15" + B + "\x0C", {"TK_TEXT \"A\"", "TK_HARD_RETURN", "TK_TEXT \"B\""}, 0},
        {"two line ends", A + "\x15\x15" + B + "\x0C",
         {"TK_TEXT \"A\"", "TK_HARD_RETURN", "TK_HARD_RETURN", "TK_TEXT \"B\""}},
        {"space before a line end is dropped", A + "\x40\x15" + B + "\x0C", {"TK_TEXT \"A\"", "TK_SOFT_RETURN", "TK_TEXT \"B\""}},
        {"line-end hyphen", A + "\x60\x15" + B + "\x0C", {"TK_TEXT \"A\"", "TK_HYPHEN_EOL", "TK_TEXT \"B\""}},
        {"required page end", A + "\x3A\x0C", {"TK_TEXT \"A\""}},
        {"backspace after an extended character is ignored", bytes({0x42, 0x16}) + B + "\x0C",
         {"TK_EXT_CHAR number=29 set=1", "TK_TEXT \"B\""}},
        {"overstrike", ebcdic("ab") + "\x16" + ebcdic("_") + "\x0C",
         {"TK_TEXT \"a\"", "TK_DISP_OVERSTRIKE len=2 data=\"b_\""}},
        {"word underscore", ebcdic("x word") + "\x23\x0C",
         {"TK_TEXT \"x \"", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"word\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE"}},
        {"bold sequence", seq(0xD1, 0x8A, bytes({1})) + A + seq(0xD1, 0x8E) + "\x0C",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"A\"", "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"unknown sequence skipped by its length", seq(0xD7, 0x33, "\x01\x02\x03\x2B") + A + "\x0C", {"TK_TEXT \"A\""}},
        {"sequence of length below 2", bytes({0x2B, 0xD4, 0x00, 0x62}) + A + "\x0C",
         {"TK_BLOCK_PROTECT", "TK_TEXT \"A\""}},
        {"centre with spaces and an aligned tab", seq(0xD4, 0x0F, bytes({1})) + "\x40\x40\x40" + seq(0xD4, 0x0B, bytes({3})) + A + "\x06\x0C",
         {"TK_TAB kind=0xe0 current=1560 target=5100", "TK_TEXT \"A\"", "TK_END_ALIGN", "TK_HARD_RETURN"}},
        {"double underline", seq(0xD4, 0x0A, bytes({2, 1})) + A + seq(0xD4, 0x0E) + "\x0C",
         {"TK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE", "TK_TEXT \"A\"", "TK_ATTR_OFF attr=ATTR_DOUBLE_UNDERLINE"}},
        {"symbol code page", seq(0xD1, 0x01, be16(340) + be16(259)) + bytes({0x81}) + seq(0xD1, 0x01, be16(337) + be16(256)) + A + "\x0C",
         {"TK_EXT_CHAR number=1 set=8", "TK_TEXT \"A\""}},
        {"dropped region", A + seq(0xD4, 0xB2) + ebcdic("gone") + seq(0xD4, 0xB6) + B + "\x0C", {"TK_TEXT \"A\"", "TK_TEXT \"B\""}},
        {"comment", seq(0xD4, 0x52) + ebcdic("note") + seq(0xD4, 0x56) + A + "\x0C",
         {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"note\"", "TK_MISC_COMMENT", "TK_TEXT \"A\""}},
        {"page number", A + seq(0xD4, 0x47) + "\x0C", {"TK_TEXT \"A\"", "TK_PAGE_NUMBER"}},
        {"tab to the next stop", A + "\x05" + B + "\x0C", {"TK_TEXT \"A\"", "TK_TAB current=1800 target=1800", "TK_TEXT \"B\""}},
        {"column break in the third of three parallel columns",
         seq(0xD8, 0x50, bytes({3, 2, 3, 4, 3, 0, 0, 3, 4, 3})) + seq(0xD8, 0x51) + seq(0xD8, 0x51) + seq(0xD8, 0x51) + "\x0C",
         {"TK_DEF_COLUMNS", "TK_COLUMNS_ON", "TK_HARD_PAGE", "TK_HARD_PAGE", "TK_COLUMNS_END_EOL", "TK_COLUMNS_ON"}},
    };
    for (const TextCase& c : cases) {
        DcaLayout l;
        // The layout is made anew for each row, so a row with flow 0 does not affect the rows
        // after it.
        l.flow = c.flow;
        std::string doc = dca_document(text_group("000100", text_unit(c.text)), l);
        TraceRun r = dca_trace_bytes(doc);
        // EXPECT and not ASSERT, so a row that fails is reported by its name and the remaining
        // rows still run.
        EXPECT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << status_name(r.status);
        std::vector<std::string> got = body_lines(r.trace);
        // Columns: compare the token names only, their records have a test of their own.
        if (std::string(c.name).find("column") != std::string::npos) {
            // For a token without fields find returns npos, and substr then keeps the whole line.
            // The third column break is the case of interest: the first two give TK_HARD_PAGE,
            // while the last column has no next one, so the columns are ended and switched on
            // again.
            for (std::string& g : got) g = g.substr(0, g.find(' '));
        }
        EXPECT_EQ(got, c.expected) << c.name << "\n" << r.trace;
    }
}

TEST(DcaImportFormat, FormatTokensGoOutWhenTheirValuesChange)
{
    DcaLayout l;
    l.line_height = 1500;  // above an inch: read as 240 (200 in 1/1200 inch)
    l.justify = 0;         // keeps the current justification: no 208/6
    l.point_size_tail = true;
    // The first unit ends with a required page end (3A 0C), so the second starts on a new page
    // with the same format. A reader that sent its format at each unit would be caught by the
    // count of 1 below.
    std::string two_units = text_group("000100", text_unit(ebcdic("a") + "\x3A\x0C") + text_unit(ebcdic("b") + "\x0C"));
    TraceRun r = dca_trace_bytes(dca_document(two_units, l));
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> lines = trace_lines(r.trace);
    // The lambda holds lines by reference, so after lines is assigned from the second document the
    // same lambda counts in the new trace. The comparison yields 0 or 1, which is added to n.
    auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const std::string& x : lines) n += x.rfind(prefix, 0) == 0;
        return n;
    };
    // Sent once, before the first unit: the second unit has the same format.
    EXPECT_EQ(count("TK_PAGEFMT_LINE_HEIGHT height=200"), 1) << r.trace;
    EXPECT_EQ(count("TK_PAGEFMT_LR_MARGINS"), 0);  // one inch each side: the page defaults already
    EXPECT_EQ(count("TK_PAGEFMT_JUSTIFY"), 0);
    // Font 11 is not among the page defaults' fonts: 12 points (240 twentieths) is 600 fiftieths.
    EXPECT_EQ(count("TK_FONT_CHANGE metric_0=0x0258 char_width=120 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=600"), 1)
        << r.trace;
    // A decimal stop of kind 1 while the alignment character is already '.' sends no 211/0.
    DcaLayout d;
    // The field holds two stops, of kind 1 and then of kind 2. Only the second needs another
    // alignment character, the comma (0x2c) with the period (0x2e) for thousands.
    std::string tabs = field(0xE6, 0x02, bytes({0, 0, 1}) + be16(6) + bytes({2}) + be16(11));
    // The document is put together field by field here so that its format unit can carry the tab
    // stops above. The order is fixed: begin field, document parameters, begin field of the format
    // group, primary format unit, text, closing field.
    std::string doc = field(0xE1, 0x03) + field(0xE2, 0x05, std::string(27, '\0')) + field(0xE1, 0x03) +
                      field(0xE2, 0x01, page_layout(d) + line_format(d) + tabs) +
                      text_group("000100", text_unit(ebcdic("x") + "\x0C")) + field(0xE1, 0x06);
    r = dca_trace_bytes(doc);
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    lines = trace_lines(r.trace);
    // The two counts work together: one token in total, and one with the comma, so the stop of
    // kind 1 cannot have sent a token of its own.
    EXPECT_EQ(count("TK_SET_ALIGN_CHAR"), 1) << r.trace;
    EXPECT_EQ(count("TK_SET_ALIGN_CHAR align_char=0x002c thousands_char=0x002e"), 1) << r.trace;
}

TEST(DcaImportFormat, LineFormatAfterOtherParametersIsStillRead)
{
    DcaLayout l;
    l.line_height = 288;
    // The line format is placed last, behind the tab stops and an E4 02 field, so a reader that
    // expects it directly after the page layout would miss it. Its height proves that it was read:
    // 288 twips * 1200 / 1440 is 240.
    std::string params = page_layout(l) + tab_stops(l) + field(0xE4, 0x02, bytes({1, 1, 1, 1, 1})) + line_format(l);
    std::string doc = field(0xE1, 0x03) + field(0xE2, 0x05, std::string(27, '\0')) + field(0xE1, 0x03) +
                      field(0xE2, 0x01, params) + text_group("000100", text_unit(ebcdic("x") + "\x0C")) + field(0xE1, 0x06);
    TraceRun r = dca_trace_bytes(doc);
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> lines = trace_lines(r.trace);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TK_PAGEFMT_LINE_HEIGHT height=240"), lines.end()) << r.trace;
}

TEST(DcaImportText, UnitWithoutPageEndContinuesInTheNext)
{
    // The first unit has no form feed at its end, so the text stays open and "Hel" and "lo" must
    // come out as one text token, with no break or space between them.
    std::string body = text_group("000100", text_unit(ebcdic("Hel")) + text_unit(ebcdic("lo") + "\x0C"));
    TraceRun r = dca_trace_bytes(dca_document(body));
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    EXPECT_EQ(body_lines(r.trace), std::vector<std::string>({"TK_TEXT \"Hello\""}));
    // Cut off after the first unit: nothing continues it.
    std::string doc = dca_document(body);
    // The cut falls right behind the last letter of the first unit, so that unit itself is
    // complete and only the page end and everything after it are gone. This is why the status is
    // the one for unterminated text.
    std::string cut = doc.substr(0, doc.find(ebcdic("Hel")) + 3);
    r = dca_trace_bytes(cut);
    EXPECT_EQ(r.status, ST_UNTERMINATED_TEXT);
}

TEST(DcaImportText, FormatChangeAfterRequiredPageEndBreaksThePage)
{
    DcaLayout l;
    // An E2 04 field at the head of a text group brings a new format for the text after it. In the
    // table of text units the same 3A 0C with nothing behind it puts no token, so the test expects
    // exactly one TK_HARD_PAGE, between the two texts, and not one for each of the two causes.
    std::string change = field(0xE2, 0x04, page_layout(l) + line_format(l) + tab_stops(l));
    std::string body = text_group("000100", text_unit(ebcdic("one") + "\x3A\x0C")) +
                       text_group("000200", change + text_unit(ebcdic("two") + "\x0C"));
    TraceRun r = dca_trace_bytes(dca_document(body));
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> lines = body_lines(r.trace);
    EXPECT_EQ(lines, std::vector<std::string>({"TK_TEXT \"one\"", "TK_HARD_PAGE", "TK_TEXT \"two\""})) << r.trace;
}

// A note reference: D9 85 with the footnote kind and an embedded D9 81 naming the unit's digits.
std::string note_reference(const std::string& digits)
{
    // Each parameter is a length byte, an id byte and data, and the length counts all of them. The
    // digits parameter has the fixed length 8, which is 2 + 6, so digits must be exactly six
    // characters long or the parameters no longer add up.
    std::string inner = bytes({6, 1, 1, 0x51, 1, 0}) + bytes({2, 3}) + bytes({8, 4}) + ebcdic(digits);
    std::string embedded = seq(0xD9, 0x81, inner);
    // The length byte in front of id 8 covers itself, the id and the embedded sequence, hence
    // size() + 2. The sum has to fit in one byte.
    std::string params = bytes({6, 1, 1, 0x51, 1, 0, 3, 5, 1, 3, 0x11, 1}) +
                         std::string(1, (char)(embedded.size() + 2)) + "\x08" + embedded;
    return seq(0xD9, 0x85, params);
}

TEST(DcaImportNotes, NoteAtItsReferenceAndDanglingReferenceKeepsText)
{
    std::string body = text_group("000100", text_unit(ebcdic("see") + note_reference("900000") + ebcdic(" here") +
                                                      note_reference("900007") + ebcdic(" end") + "\x0C")) +
                       text_group("900000", text_unit(ebcdic("the note") + "\x0C"));
    TraceRun r = dca_trace_bytes(dca_document(body));
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    // The note's group stands after the main text in the file, but its text must come out at the
    // reference, between the two TK_NOTE_FOOTNOTE tokens, and not a second time at the end. The
    // reference to 900007 finds no unit and puts no token; it only divides the text, so " here"
    // and " end" stay separate.
    std::vector<std::string> want = {"TK_TEXT \"see\"", "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"the note\"",
                                     "TK_NOTE_FOOTNOTE", "TK_TEXT \" here\"", "TK_TEXT \" end\""};
    EXPECT_EQ(body_lines(r.trace), want) << r.trace;
}

std::string note_digits(int i)
{
    // Pads to six digits that start with 9, the length note_reference needs: 42 becomes 900042. i
    // may have at most five digits, since a longer number would make 5 - d.size() wrap around.
    std::string d = std::to_string(i);
    return "9" + std::string(5 - d.size(), '0') + d;
}

// Notes are found by walking on from the last one while the stored units stand in the order of
// their references; any other order (back, twice, a duplicate id, a missing one) is answered by the
// index, which finds the first unit of an id. Either way each reference gets the same note.
TEST(DcaImportNotes, EveryReferenceOrderFindsTheFirstUnitOfItsId)
{
    // The text of a note tells its place in the file and not its id, which shows which of two
    // equal ids was taken. In duplicate_before the units 2, 1, 2, 3 hold n0 to n3, so the
    // references 2 and 3 must give n0 and n3. In past_the_key the search for 2 meets 3 first and
    // must still reach n2, then go back for n1.
    struct Case {
        const char* name;
        std::vector<int> refs;
        std::vector<int> units;  // ids in file order; the text of unit k is "n" + its place k
    } cases[] = {
        {"in_order", {1, 2, 3}, {1, 2, 3}},
        {"gaps_in_order", {2, 5}, {1, 2, 3, 5, 8}},
        {"reversed", {3, 2, 1}, {1, 2, 3}},
        {"twice", {1, 2, 2, 3}, {1, 2, 3}},
        {"back_then_on", {2, 1, 3}, {1, 2, 3}},
        {"duplicate_id", {1, 2, 3}, {1, 2, 2, 3}},
        {"duplicate_before", {2, 3}, {2, 1, 2, 3}},
        {"missing_then_found", {4, 1, 2}, {1, 2, 3}},
        {"past_the_key", {2, 3}, {1, 3, 2}},
        {"units_out_of_order", {1, 3}, {1, 4, 2, 3}},
    };
    for (const Case& c : cases) {
        std::string main, notes;
        // None of these units has a page end, so each continues in the next. The unit with only a
        // form feed, added when the document is built, ends the text; without it the main text
        // would be unterminated.
        for (int ref : c.refs) main += text_unit(ebcdic(" w") + note_reference(note_digits(ref)));
        for (size_t k = 0; k < c.units.size(); k++)
            notes += text_group(note_digits(c.units[k]), text_unit(ebcdic("n" + std::to_string(k)) + "\x0C"));
        TraceRun r = dca_trace_bytes(dca_document(text_group("000100", main + text_unit("\x0C")) + notes));
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << status_name(r.status);
        std::vector<std::string> want, got;
        for (int ref : c.refs) {
            // This is the rule under test in its plainest form: scan the units from the start and
            // stop at the first with the wanted id. A reference without a unit, such as 4 in
            // missing_then_found, adds nothing.
            for (size_t k = 0; k < c.units.size(); k++) {
                if (c.units[k] == ref) {
                    want.push_back("TK_TEXT \"n" + std::to_string(k) + "\"");
                    break;
                }
            }
        }
        // The main text starts with a space, so the prefix with n picks out the note texts alone.
        // A note that is referenced twice appears twice in both lists.
        for (const std::string& line : body_lines(r.trace))
            if (line.rfind("TK_TEXT \"n", 0) == 0) got.push_back(line);
        EXPECT_EQ(got, want) << c.name << "\n" << r.trace;
    }
}

// Notes in the order of their references cost no memory that grows with their number.
TEST(DcaImportNotes, NotesInOrderKeepNoIndex)
{
    uint32_t allocations[2];
    for (int k = 0; k < 2; k++) {
        int n = k ? 4000 : 500;
        std::string main, notes;
        for (int i = 0; i < n; i++) {
            main += text_unit(ebcdic(" word") + note_reference(note_digits(i)));
            notes += text_group(note_digits(i), text_unit(ebcdic("note text") + "\x0C"));
        }
        TraceRun r = dca_text_bytes(dca_document(text_group("000100", main + text_unit("\x0C")) + notes));
        ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
        allocations[k] = r.result.allocations;
    }
    // Exact equality is meant. One extra block for the 4000 notes, such as an index that is built
    // without need, would make the counts differ.
    EXPECT_EQ(allocations[1], allocations[0]);
}

// The block file: the first record is the chain; entry 1 unused, 2 and 3 the format units,
// then the text sections; a second chain record in block 1; a note found by its digits.
TEST(DcaImportBlocks, TwoChainRecordsAndANote)
{
    DcaLayout l;
    std::string unit = field(0xE2, 0x01, page_layout(l, true) + line_format(l, true) + tab_stops(l, true));
    std::vector<DcaBlock> blocks(8);
    // The length counts its own two bytes, the two bytes A0 00 and the five letters, so 4 + 5.
    // This record is what produces the TK_DOC_SUMMARY line with the title.
    std::string comment = be16((uint16_t)(4 + 5)) + bytes({0xA0, 0x00}) + ebcdic("Title");
    // Each entry pairs a block number with the digits of the section stored there, and the first
    // argument is the block of the next chain record. Block 0 leads to block 1, whose 0xFFFF ends
    // the chain.
    blocks[0].content = comment + chain_record(1, {{2, "000001"}, {3, "000002"}, {4, "000003"}});
    blocks[1].content = chain_record(0xFFFF, {{5, "000100"}, {6, "000200"}, {7, "900000"}, {7, "900000"}});
    blocks[2].content = field(0xE1, 0x03);  // unused entry
    blocks[3].content = field(0xE1, 0x03) + unit;
    blocks[4].content = field(0xE1, 0x03) + field(0xE2, 0x02, page_layout(l, true));
    // This section has no form feed, so its text runs on into the section in block 6. The expected
    // trace shows it as one token, "part second", although the two halves come from different
    // blocks.
    blocks[5].content = field(0xE1, 0x04, ebcdic("000100")) + text_unit(ebcdic("first ") + note_reference("900000") + ebcdic("part"));
    blocks[6].content = field(0xE1, 0x04, ebcdic("000200")) + text_unit(ebcdic(" second") + "\x0C");
    blocks[7].content = field(0xE1, 0x04, ebcdic("900000")) + text_unit(ebcdic("noted") + "\x0C");
    TraceRun r = dca_trace_bytes(block_file(blocks), 82);
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> lines = body_lines(r.trace);
    std::vector<std::string> want = {"TK_DOC_SUMMARY title=\"Title\"", "TK_TEXT \"first \"", "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER",
                                     "TK_TEXT \"noted\"", "TK_NOTE_FOOTNOTE", "TK_TEXT \"part second\""};
    EXPECT_EQ(lines, want) << r.trace;

    // A chain whose second record names itself: the walk ends, the text read so far stays.
    blocks[1].content = chain_record(1, {{5, "000100"}});
    blocks[5].content = field(0xE1, 0x04, ebcdic("000100")) + text_unit(ebcdic("only") + "\x0C");
    r = dca_trace_bytes(block_file(blocks), 82);
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    EXPECT_EQ(words_of(dca_text_bytes(block_file(blocks), 82).trace), std::vector<std::string>({"only"}));

    // No chain record at all.
    EXPECT_EQ(dca_trace_bytes(block_file({{comment}}), 82).status, ST_BAD_FORMAT);
}

TEST(DcaImportStream, ControlSequenceStream)
{
    // In this form the codes stand directly in the stream, without fields around them. A form feed
    // between two texts gives a hard page, and the stream may end without one: "page two" is
    // complete although no 0x0C follows. The line height of 288 twips becomes 240 in 1/1200 inch.
    std::string s = seq(0xD2, 0x85, bytes({0, 0})) + seq(0xD2, 0x15, be16(288)) + ebcdic("Top line") + "\x06" +
                    seq(0xD4, 0x0A, bytes({1, 0})) + ebcdic("under") + seq(0xD4, 0x0E) + "\x0C" + ebcdic("page two");
    TraceRun r = dca_trace_bytes(s, 81);
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> want = {"TK_PAGEFMT_LINE_HEIGHT height=240", "TK_TEXT \"Top line\"", "TK_HARD_RETURN",
                                     "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"under\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE",
                                     "TK_HARD_PAGE", "TK_TEXT \"page two\""};
    // The whole trace is compared, unfiltered, so a format token beyond the one for the line
    // height would fail the test.
    EXPECT_EQ(trace_lines(r.trace), want) << r.trace;
    EXPECT_EQ(dca_trace_bytes(ebcdic("no prefix"), 81).status, ST_BAD_FORMAT);
}

// Each refusal says why; a file of another DCA form names the form that reads it.
TEST(DcaImportDamage, BadHeadsAndUnits)
{
    DcaLayout l;
    std::string good = dca_document(text_group("000100", text_unit(ebcdic("x") + "\x0C")));
    std::string stream = seq(0xD2, 0x85, bytes({0, 0})) + ebcdic("Some text") + "\x06";
    // The cut points follow from the head of the document: a begin field of 5 bytes, document
    // parameters of 5 + 27 bytes and a second begin field of 5 make 42. Cutting at 40 breaks the
    // second begin field, while cutting at 42 keeps it and allows another format unit to be put
    // behind it. The three forms are chosen by number: 80 for structured fields, 81 for the
    // control stream, 82 for the block file.
    struct {
        const char* name;
        std::string file;
        uint16_t format;
        Status status;
        const char* why;
    } cases[] = {
        {"empty", "", 80, ST_BAD_FORMAT, "it ends inside its first structured field"},
        {"not a begin field", field(0xE2, 0x05) + good, 80, ST_BAD_FORMAT,
         "not a DCA document: it does not start with a begin-document field (E1 03)"},
        {"no document parameters", field(0xE1, 0x03) + field(0xE1, 0x03), 80, ST_BAD_FORMAT,
         "not a DCA document: its second field is not the document parameters (E2 05)"},
        {"ends before the format group", good.substr(0, 40), 80, ST_BAD_FORMAT, "it ends before its format group begins"},
        {"format group without a primary unit", good.substr(0, 42) + field(0xE2, 0x02, page_layout(l)), 80,
         ST_BAD_STRUCTURE, "its format group holds no primary format unit (E2 01)"},
        {"text unit straight after the format unit", good.substr(0, good.find(field(0xE1, 0x04, ebcdic("000100")))) +
                                                         text_unit(ebcdic("x") + "\x0C"), 80, ST_OK, ""},
        {"control sequences read as fields", stream, 80, ST_BAD_FORMAT, "a DCA control-sequence stream: use --from dca_import:81"},
        {"fields read as control sequences", good, 81, ST_BAD_FORMAT, "a DCA structured-field document: use --from dca_import:80"},
        {"text read as control sequences", ebcdic("no prefix"), 81, ST_BAD_FORMAT,
         "not a DCA control-sequence stream: it does not start with a control sequence (2B)"},
        {"fields read as blocks", good, 82, ST_BAD_FORMAT, "a DCA structured-field document: use --from dca_import:80"},
    };
    for (const auto& c : cases) {
        TraceRun r = dca_trace_bytes(c.file, c.format);
        // ST_OK in the table stands for every status that conversion_succeeded accepts, and no
        // message is compared for it. The refusals must match in both status and exact text.
        if (c.status == ST_OK) {
            EXPECT_TRUE(conversion_succeeded(r.status)) << c.name << " " << status_name(r.status);
        } else {
            EXPECT_EQ(r.status, c.status) << c.name;
            EXPECT_EQ(r.result.message, c.why) << c.name;
        }
        EXPECT_EQ(r.result.leaked_blocks, 0u) << c.name;
    }
    // Zero character width and zero line height: no division fails, the text stays.
    l.char_width = 0;
    l.line_height = 0;
    // The tab (05) and the 39 between the letters are there to make the reader work out positions
    // while the character width is zero. Both words must survive as separate words.
    std::string zero = dca_document(text_group("000100", text_unit(ebcdic("a") + "\x05\x39" + ebcdic("b") + "\x0C")), l);
    EXPECT_EQ(words_of(dca_text_bytes(zero).trace), std::vector<std::string>({"a", "b"}));
}

// Every prefix and many one-byte changes of each form's fixture end with a status, never a crash or leak.
TEST(DcaImportDamage, CutAndFlippedInputsOfEveryForm)
{
    DcaLayout l;
    std::string unit = field(0xE2, 0x01, page_layout(l, true) + line_format(l, true) + tab_stops(l, true));
    std::vector<DcaBlock> blocks(5);
    // Entries 1 and 3 name block 1, which was given no content, and the text refers to a note that
    // no entry lists. The fixture thus has gaps before any byte of it is damaged.
    blocks[0].content = chain_record(0xFFFF, {{1, "000001"}, {2, "000002"}, {1, "000003"}, {4, "000100"}});
    blocks[2].content = field(0xE1, 0x03) + unit;
    blocks[4].content = field(0xE1, 0x04, ebcdic("000100")) + text_unit(ebcdic("text") + note_reference("900000") + "\x0C");
    // The literal "ab\x15" "cd" is split because a hex escape takes every hex digit that follows
    // it, so c and d would become part of the escape.
    const std::pair<std::string, uint16_t> forms[] = {
        {dca_document(text_group("000100", text_unit(seq(0xD9, 0x6A, bytes({3, 5, 1})) + ebcdic("ab") +
                                                     note_reference("900000") + seq(0xD4, 0x02) + "\x0C")) +
                      text_group("900000", text_unit(ebcdic("n") + "\x0C"))), 80},
        {block_file(blocks), 82},
        {seq(0xD2, 0x85, bytes({0, 0})) + seq(0xD2, 0x11, be16(1440) + be16(10800)) + ebcdic("ab\x15" "cd"), 81},
    };
    for (const auto& f : forms) {
        const std::string& doc = f.first;
        // The cuts begin with the empty input and go up in steps of 7 bytes. The status is left
        // open, since a cut may or may not leave a readable document; what must hold is that no
        // block stays allocated and none is released wrongly.
        for (size_t cut = 0; cut < doc.size(); cut += 7) {
            TraceRun r = dca_trace_bytes(doc.substr(0, cut), f.second);
            ASSERT_EQ(r.result.leaked_blocks + r.result.bad_releases, 0u) << f.second << " cut " << cut;
        }
        // A fixed seed, set again for each form, makes the same changes on each run, so a failure
        // can be repeated from the form and position in its message. The unsigned arithmetic wraps
        // modulo 2^32 by definition.
        uint32_t seed = 12345;
        for (int n = 0; n < 150; n++) {
            std::string d = doc;
            seed = seed * 1103515245 + 12345;
            // The position comes from the bits above the lowest eight, which vary least in a
            // generator of this kind, and the new byte from the top eight. Each round changes one
            // byte in a fresh copy, so damage does not add up.
            size_t at = (seed >> 8) % d.size();
            d[at] = (char)(seed >> 24);
            TraceRun r = dca_trace_bytes(d, f.second);
            ASSERT_EQ(r.result.leaked_blocks + r.result.bad_releases, 0u) << f.second << " flip " << at;
        }
    }
}

// Generated documents at n and 8n units: the work the engine counts grows at most eight times (with
// a margin for the fixed part), and the CPU time no more than a linear reader's can under load.
double process_seconds()
{
    // This clock counts the CPU time of the process and not the time that passes, so waiting while
    // other programs run is not charged to the conversion.
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(DcaImportGrowth, NotesUnitsAndFormatsCostLinearWork)
{
    // make is a plain function pointer, which a lambda can only become if it captures nothing;
    // each shape must build its document from n alone. n is the small size, and the large one is 8
    // * n.
    struct Shape {
        const char* name;
        std::string (*make)(int);
        int n;
    } shapes[] = {
        {"notes_in_order", [](int n) {
             std::string main, notes;
             for (int i = 0; i < n; i++) {
                 main += text_unit(ebcdic(" word") + note_reference(note_digits(i)));
                 notes += text_group(note_digits(i), text_unit(ebcdic("note text") + "\x0C"));
             }
             return dca_document(text_group("000100", main + text_unit("\x0C")) + notes);
         }, 1000},
        {"notes_reversed", [](int n) {
             std::string main, notes;
             for (int i = 0; i < n; i++) {
                 // The references count down while the notes count up, so walking on from the last
                 // note does not reach the next one. This is the shape that would turn quadratic
                 // if each search started from the front.
                 main += text_unit(ebcdic(" word") + note_reference(note_digits(n - 1 - i)));
                 notes += text_group(note_digits(i), text_unit(ebcdic("note") + "\x0C"));
             }
             return dca_document(text_group("000100", main + text_unit("\x0C")) + notes);
         }, 1000},
        {"dangling_notes", [](int n) {
             std::string main, notes;
             for (int i = 0; i < n; i++) {
                 // References take the odd numbers and notes the even ones, so no search succeeds.
                 // At the large size the numbers stay below 16000, within the five digits
                 // note_digits can hold.
                 main += text_unit(ebcdic(" word") + note_reference(note_digits(2 * i + 1)));
                 notes += text_group(note_digits(2 * i), text_unit(ebcdic("note") + "\x0C"));
             }
             return dca_document(text_group("000100", main + text_unit("\x0C")) + notes);
         }, 1000},
        {"block_file_notes", [](int n) {
             // Chain records first (60 entries each), then the unused entry, the two format units,
             // n main-text sections each with a note reference, and the n notes.
             DcaLayout l;
             std::vector<ChainEntry> entries;
             // The division rounds up: for n = 60 there are 3 + 120 entries, and (123 + 59) / 60
             // gives 3 chain records. They fill blocks 0 to 2, so first is also the number of the
             // first block behind them.
             int chains = (3 + 2 * n + 59) / 60, first = chains;
             entries.push_back({(uint16_t)first, "000001"});
             entries.push_back({(uint16_t)(first + 1), "000002"});
             entries.push_back({(uint16_t)(first + 2), "000003"});
             for (int i = 0; i < n; i++) {
                 std::string d = std::to_string(100 + i);
                 entries.push_back({(uint16_t)(first + 3 + i), std::string(6 - d.size(), '0') + d});
             }
             for (int i = 0; i < n; i++) entries.push_back({(uint16_t)(first + 3 + n + i), note_digits(i)});
             // The blocks follow the order of the entries: the chain records, three blocks for the
             // unused entry and the format units, n text sections and n notes. For n = 60 that
             // makes 3 + 3 + 120 = 126.
             std::vector<DcaBlock> blocks((size_t)(first + 3 + 2 * n));
             for (int c = 0; c < chains; c++) {
                 // Each record takes the next 60 entries and the last one what is left, which the
                 // min keeps inside the list. Every record names the block after it, and the last
                 // one gets 0xFFFF.
                 std::vector<ChainEntry> part(entries.begin() + 60 * c,
                                              entries.begin() + std::min((size_t)(60 * (c + 1)), entries.size()));
                 blocks[c].content = chain_record(c + 1 < chains ? (uint16_t)(c + 1) : 0xFFFF, part);
             }
             blocks[first].content = field(0xE1, 0x03);
             blocks[first + 1].content = field(0xE1, 0x03) +
                                         field(0xE2, 0x01, page_layout(l, true) + line_format(l, true) + tab_stops(l, true));
             blocks[first + 2].content = field(0xE1, 0x03) + field(0xE2, 0x02, page_layout(l, true));
             // Entry 3 + i skips the three entries before the text sections. Only the last section
             // ends with a form feed; the others run on into the next, so the main text is one
             // text across n blocks.
             for (int i = 0; i < n; i++) {
                 const ChainEntry& e = entries[3 + i];
                 blocks[first + 3 + i].content = field(0xE1, 0x04, ebcdic(e.digits)) +
                     text_unit(ebcdic("word ") + note_reference(note_digits(i)) + (i + 1 == n ? "\x0C" : ""));
                 blocks[first + 3 + n + i].content =
                     field(0xE1, 0x04, ebcdic(note_digits(i))) + text_unit(ebcdic("note") + "\x0C");
             }
             return block_file(blocks);
         }, 60},
        {"text_groups", [](int n) {
             std::string body;
             for (int i = 0; i < n; i++) body += text_group("000100", text_unit(ebcdic("some words") + "\x0C"));
             return dca_document(body);
         }, 2000},
        {"controls", [](int n) {
             std::string t;
             for (int i = 0; i < n; i++) t += text_unit(ebcdic("x") + seq(0xD4, 0x52) + ebcdic("c") + seq(0xD4, 0x56) + "\x15");
             return dca_document(text_group("000100", t + text_unit("\x0C")));
         }, 1000},
    };
    for (const auto& s : shapes) {
        uint64_t counted[2];
        double cpu[2];
        for (int k = 0; k < 2; k++) {
            std::string doc = s.make(k ? 8 * s.n : s.n);
            // A start value above any time that can be measured here, so the first run always
            // replaces it. The shortest of three runs is kept because a disturbance can only make
            // a run longer.
            cpu[k] = 1e9;
            for (int run = 0; run < 3; run++) {
                double t0 = process_seconds();
                TraceRun r = dca_text_bytes(doc, std::string(s.name) == "block_file_notes" ? 82 : 80);
                double t = process_seconds() - t0;
                ASSERT_TRUE(conversion_succeeded(r.status)) << s.name << ": " << status_name(r.status);
                std::string name = s.name;
                // A cheap result would prove nothing if notes had been lost, so their number is
                // checked once for each size. The dangling shape has no notes to count. This extra
                // conversion comes after t was taken and does not enter the timing.
                if (run == 0 && name.find("notes") != std::string::npos && name != "dangling_notes") {
                    std::string trace = dca_trace_bytes(doc, name == "block_file_notes" ? 82 : 80).trace;
                    size_t notes = 0;
                    for (size_t at = trace.find("TK_NOTE_NUMBER"); at != std::string::npos; at = trace.find("TK_NOTE_NUMBER", at + 4))
                        notes++;
                    EXPECT_EQ(notes, (size_t)(k ? 8 * s.n : s.n)) << s.name << ": every note converted";
                }
                // The cast on the first operand makes the whole sum 64 bits wide.
                counted[k] = (uint64_t)r.result.reads + r.result.writes + r.result.tokens + r.result.allocations;
                cpu[k] = std::min(cpu[k], t);
            }
        }
        // For eight times the input the limit is 9.2 times the work plus 256. With 10000 at the
        // small size that is 92256, while quadratic growth would reach 640000.
        EXPECT_LE((double)counted[1], 8 * 1.15 * (double)counted[0] + 256)
            << s.name << ": counted work " << counted[0] << ", then " << counted[1];
        // Time varies more than the counters, so the factor is 24, still well below the 64 of
        // quadratic growth. The added 0.05 seconds keep very short runs from failing on noise:
        // from 0.01 the limit is 0.29.
        EXPECT_LE(cpu[1], 24 * cpu[0] + 0.05) << s.name << ": " << cpu[0] << " s, then " << cpu[1] << " s";
    }
}

// A text unit that starts with an in-text format change (D4 02 ... D4 06), as every file dca_export
// writes does, starts no empty paragraph.
TEST(DcaImportText, FormatChangeAtTheStartPutsNoLineEnd)
{
    TraceRun r = dca_trace_bytes(read_file(std::string(XLAT_SOURCE_DIR) + "/tests/dca/data/d402_start.dca"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> lines = body_lines(r.trace);
    auto text = std::find(lines.begin(), lines.end(), "TK_TEXT \"x\"");
    ASSERT_NE(text, lines.end()) << r.trace;
    // Only the lines in front of the text are counted, so a line end behind it would not matter
    // here.
    EXPECT_EQ(std::count(lines.begin(), text, "TK_HARD_RETURN"), 0) << r.trace;
}

// Lengths come in through the signed converter: a left margin of -6 twips is -5 units.
TEST(DcaImportText, NegativeLengthsKeepTheirSign)
{
    DcaLayout l;
    // 65530 is the 16-bit pattern of -6. Converted with its sign it is -6 * 1200 / 1440 = -5,
    // which the trace shows unsigned as 65531; taken as unsigned it would become 54608.
    l.left = 65530;
    TraceRun r = dca_trace_bytes(dca_document(text_group("000100", text_unit(ebcdic("x") + "\x0C")), l));
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    EXPECT_NE(r.trace.find("TK_PAGEFMT_LR_MARGINS left=65531"), std::string::npos) << r.trace;
}

}  // namespace
