// typeheader_test.cpp - TYPE-header filters: the writer's header, rulers and body bytes, the
// reader's tokens for built files and its refusals, round trips and real WordPerfect documents.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "test_support.h"

namespace {

std::string dir()
{
    // Made once, on the first call, and shared by the tests in this file. Fixed names such as
    // in.script and out.th are overwritten by the next helper call, so a test must use its file
    // before then.
    static const std::string d = scratch_dir("typeheader");
    return d;
}

// An empty out means that the conversion left no file, or an empty one. The status is the low part
// of the one in result, which keeps the full value.
struct ThRun {
    Status status = 0;
    std::string out;
    ConversionResult result;
};

ThRun convert(const std::string& from, const std::string& to, const std::string& input, const std::string& name,
            FaultPlan faults = FaultPlan(), uint16_t export_format = 0)
{
    std::string out = dir() + "/" + name;
    // An output left by an earlier run under the same name would otherwise be taken for this
    // run's, and the fault tests rely on an empty out after a failure.
    remove(out.c_str());
    ConversionRequest rq = test_request(from, to, input, out);
    rq.faults = faults;
    rq.export_format = export_format;
    ThRun r;
    r.result = run_conversion(rq);
    r.status = status_low(r.result.status);
    if (file_exists(out)) r.out = read_file(out);
    return r;
}

// A token script written by the TYPE-header writer.
ThRun write_script(const std::string& script, FaultPlan faults = FaultPlan(), uint16_t export_format = 0)
{
    std::string in = dir() + "/in.script";
    write_file(in, script);
    return convert("token_script", "typeheader_export", in, "out.th", faults, export_format);
}

// A TYPE-header file given as bytes, read into the token trace.
ThRun read_th(const std::string& file)
{
    std::string in = dir() + "/in.th";
    write_file(in, file);
    return convert("typeheader_import", "token_trace", in, "out.trace");
}

// The line ends are dropped, a last line without one still counts, and an empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Low byte first: B0 04 is 0x04B0, or 1200. The casts keep bytes of 0x80 and above from turning
// negative. The caller must make sure that at + 1 lies inside the string.
unsigned word_at(const std::string& s, size_t at) { return (unsigned char)s[at] | (unsigned char)s[at + 1] << 8; }

// ---- a built file -----------------------------------------------------------------------------

struct Header {
    // With these values the reader puts only the left and right margins, as the plain page case
    // shows. Any further token in a case therefore comes from what that case changes or from its
    // body.
    unsigned page_lines = 66, top = 6, bottom = 6, left = 10, right = 78;
    std::vector<unsigned> tabs;
    std::string header1, header2, footer1, footer2;
    int header1_length = -1;  // a length byte other than the text's
    int tab_count = -1;       // a tab count other than the list's
    unsigned header_align = 1, footer_align = 1, header_attrs = 0, footer_attrs = 0;
    // Columns for the header's left and right margin, then the footer's pair. A pair left at zero
    // puts no margin token, as the footer in the layout test shows.
    unsigned hf_margins[4] = {0, 0, 0, 0};
    const char* marker = "TYPE";
    int protection = 0;
};

// The counterpart of word_at, low byte first. It overwrites in place, so the string must already
// reach past at + 1.
void put_word(std::string& s, size_t at, unsigned v)
{
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)(v >> 8);
}

// A given length changes only the length byte; the characters written are still the whole text.
// This is how a test states 255 for a field that holds 73 characters.
void put_field(std::string& s, size_t at, const std::string& text, int length = -1)
{
    s[at] = (char)(length >= 0 ? length : (int)text.size());
    for (size_t i = 0; i < text.size(); i++) s[at + 1 + i] = text[i];
}

std::string th_file(const Header& h, const std::string& body)
{
    // The header starts as 1025 zero bytes, so whatever isn't set below reads as zero, and the
    // body begins at offset 1025.
    std::string s(1025, '\0');
    put_word(s, 0, h.page_lines);
    put_word(s, 2, h.top);
    put_word(s, 4, h.bottom);
    put_word(s, 10, h.left);
    put_word(s, 12, h.right);
    put_word(s, 14, h.tab_count >= 0 ? (unsigned)h.tab_count : (unsigned)h.tabs.size());
    // Two tables of 78 words lie back to back: 16 + 156 is 172, and 172 + 156 is 328, where the
    // first header text starts. A 79th tab would write into the next table. The count above isn't
    // limited, so a test can claim more tabs than are stored.
    for (size_t i = 0; i < h.tabs.size() && i < 78; i++) {
        put_word(s, 16 + 2 * i, 15);
        put_word(s, 172 + 2 * i, h.tabs[i]);
    }
    // The paired fields lie 74 bytes apart, 328 and 402, then 484 and 558: one length byte and 73
    // characters. A longer text would run into the field behind it.
    put_field(s, 328, h.header1, h.header1_length);
    put_field(s, 402, h.header2);
    put_field(s, 484, h.footer1);
    put_field(s, 558, h.footer2);
    s[640] = 6;
    // Copies exactly four characters without a closing zero, so a marker must have at least four.
    memcpy(&s[641], h.marker, 4);
    memcpy(&s[645], " 4", 2);
    put_word(s, 822, h.header_align);
    put_word(s, 824, h.footer_align);
    put_word(s, 828, h.header_attrs);
    put_word(s, 830, h.footer_attrs);
    s[836] = (char)h.protection;
    for (int i = 0; i < 4; i++) s[963 + i] = (char)h.hf_margins[i];
    s[1024] = 12;
    return s + body;
}

// A ruler record: margins, left stops, decimal stops.
std::string ruler(unsigned left, unsigned right, std::vector<unsigned> stops, std::vector<unsigned> decimals = {})
{
    // The length counts the whole record: seven bytes before the stops and two after them. Two
    // left stops and one decimal stop make 12. It is written in one byte at both ends, so the two
    // lists together can hold at most 246 stops.
    unsigned length = 9 + (unsigned)(stops.size() + decimals.size());
    std::string r = bytes({7, (int)length, 1, (int)left, (int)right, (int)stops.size(), (int)decimals.size()});
    for (unsigned c : stops) r.push_back((char)c);
    for (unsigned c : decimals) r.push_back((char)c);
    return r + bytes({(int)length, 7});
}

// ---- the writer -------------------------------------------------------------------------------

const std::string FIRST_RULER = bytes({7, 21, 1, 10, 78, 12, 0, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 21, 7});
// Framed like a ruler, with 7 and the length at both ends, around three zero bytes.
const std::string EMPTY_RECORD = bytes({7, 7, 0, 0, 0, 7, 7});

TEST(TypeheaderExport, HeaderFirstRulerAndPatchedFields)
{
    ThRun r = write_script("TK_TEXT \"Hi\"\n");
    ASSERT_EQ(r.status, ST_OK);
    const std::string& f = r.out;
    ASSERT_GT(f.size(), 1025u);
    EXPECT_EQ(word_at(f, 0), 66u);
    EXPECT_EQ(word_at(f, 2), 6u);
    EXPECT_EQ(word_at(f, 4), 6u);
    EXPECT_EQ(word_at(f, 10), 10u);
    EXPECT_EQ(word_at(f, 12), 78u);
    EXPECT_EQ(word_at(f, 14), 12u);
    // All 78 places are checked, so leftovers behind the twelve tabs in use would fail. The stops
    // run from 15 in steps of five to 15 + 5 * 11 = 70, the same columns as in the first ruler.
    for (unsigned i = 0; i < 78; i++) {
        EXPECT_EQ(word_at(f, 16 + 2 * i), i < 12 ? 15u : 0u) << i;
        EXPECT_EQ(word_at(f, 172 + 2 * i), i < 12 ? 15 + 5 * i : 0u) << i;
    }
    EXPECT_EQ(hex(f.substr(640, 13)), hex(bytes({6, 'T', 'Y', 'P', 'E', ' ', '4', 0, 4, '2', '.', '0', '0'})));
    EXPECT_EQ(hex(f.substr(902, 4)), "01 00 01 31");
    EXPECT_EQ(hex(f.substr(962, 5)), hex(bytes({0, 10, 75, 10, 75})));
    EXPECT_EQ((unsigned char)f[1024], 12u);
    // The fixed parts around a document: the empty record, the ruler and a justification line
    // before the text, then the ruler, the empty record and the byte 14 after it. Lines start with
    // a type byte, here 1 and 0.
    std::string body = EMPTY_RECORD + FIRST_RULER + bytes({1}) + "*jy y*" + bytes({0}) + "Hi" + FIRST_RULER +
                       EMPTY_RECORD + bytes({14});
    EXPECT_EQ(hex(f.substr(1025)), hex(body));
    // Patched at the end: two lines, the body's length from offset 1024, no wide ruler.
    EXPECT_EQ(word_at(f, 6), 2u);
    // The count takes in the header's last byte. This body has 67 bytes, so the file has 1092 and
    // the field holds 68.
    EXPECT_EQ(word_at(f, 8), (unsigned)(f.size() - 1024));
    EXPECT_EQ((unsigned char)f[962], 0u);
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

TEST(TypeheaderExport, VersionDigitFollowsTheFormatCode)
{
    // Format code 110 gives the digit 3; the default of 0 in the test above gives 4.
    ThRun r = write_script("TK_TEXT \"a\"\n", FaultPlan(), 110);
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(r.out.substr(641, 6), "TYPE 3");
}

// The body after the writer's fixed start (empty record, first ruler, the justification line).
std::string body_of(const std::string& file)
{
    // Both ends are cut only when they match byte for byte. Otherwise they stay in the result and
    // appear in the hex comparison, so a changed frame is not hidden.
    std::string start = EMPTY_RECORD + FIRST_RULER + bytes({1}) + "*jy y*";
    std::string body = file.substr(1025);
    if (body.compare(0, start.size(), start) == 0) body = body.substr(start.size());
    std::string end = FIRST_RULER + EMPTY_RECORD + bytes({14});
    // The size check comes first because the subtraction is unsigned and would wrap on a short
    // body.
    if (body.size() >= end.size() && body.compare(body.size() - end.size(), end.size(), end) == 0)
        body = body.substr(0, body.size() - end.size());
    return body;
}

// The body is a std::string because it holds zero bytes, which would end a plain C string. It is
// what remains between the writer's fixed start and end, beginning with a line's type byte.
struct WriteCase {
    const char* name;
    const char* script;
    std::string body;
};

TEST(TypeheaderExport, TokensGiveTheirBytes)
{
    // A character with attributes takes two bytes: itself with the high bit set, then 0x80 plus
    // the attribute bits. Superscript x is 0x78 and becomes F8 88; b in bold and underline becomes
    // E2 83. A star of the text is written as AA 80, with no attribute bit set, which keeps it
    // apart from the plain star that opens a command. An empty line is type 0 and a blank.
    const WriteCase cases[] = {
        {"two hard returns: a hard line and an empty line", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"b\"\n",
         bytes({1, 'a', 0, ' ', 0, 'b'})},
        {"soft return keeps type 0", "TK_TEXT \"a\"\nTK_SOFT_RETURN\nTK_TEXT \"b\"\n", bytes({0, 'a', 0, 'b'})},
        {"superscript x", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_TEXT \"x\"\nTK_ATTR_OFF attr=ATTR_SUPERSCRIPT\n",
         bytes({0, 0xF8, 0x88})},
        {"bold underlined", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"b\"\n",
         bytes({0, 0xE2, 0x83})},
        {"a character of set 1 in its code-page form", "TK_EXT_CHAR number=0x17 set=1\n", bytes({0, 0xDF, 0xC0})},
        {"a star of the text is never a command", "TK_TEXT \"5*n*\"\n", bytes({0, '5', 0xAA, 0x80, 'n', 0xAA, 0x80})},
        {"control bytes of the text become spaces", "TK_TEXT \"a\\x0e\\x07b\"\n", bytes({0, 'a', ' ', ' ', 'b'})},
        {"hard space and hyphen", "TK_TEXT \"a\"\nTK_HARD_SPACE\nTK_HYPHEN\nTK_TEXT \"b\"\n",
         bytes({0, 'a', 0xFF, 0xC0, '-', 'b'})},
        {"a hyphen at a line end stays in the word", "TK_TEXT \"we\"\nTK_HYPHEN_EOL\nTK_TEXT \"ll\"\n",
         bytes({0, 'w', 'e', '-', 'l', 'l'})},
        {"a soft hyphen at a line end is not shown", "TK_TEXT \"we\"\nTK_SOFT_HYPHEN_EOL\nTK_TEXT \"ll\"\n",
         bytes({0, 'w', 'e', 'l', 'l'})},
        {"tab to its column", "TK_TEXT \"a\"\nTK_TAB kind=0 current=1320 target=1800\nTK_TEXT \"b\"\n",
         bytes({0, 'a', ' ', ' ', ' ', ' ', 'b'})},
        {"a tab behind the column still separates", "TK_TEXT \"abcdefg\"\nTK_TAB kind=0 current=2000 target=1200\nTK_TEXT \"b\"\n",
         std::string(1, '\0') + "abcdefg b"},
        {"page break on a line of its own", "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_TEXT \"b\"\n",
         bytes({1, 'a', 1, '*', 'n', '*', 0, 'b'})},
        {"include file name without its zero", "TK_TEXT \"a\"\nTK_GEN_SUBDOC value=1 len=6 file_name=\"x.doc\"\n",
         bytes({1, 'a', '*', 'j', ' ', 'x', '.', 'd', 'o', 'c', '*'})},
        {"printer codes", "TK_TEXT \"a\"\nTK_MISC_PRINTER_CMD len=8 data=\"<27><15>\"\n",
         bytes({0, 'a', '*', 'p', ' ', '2', '7', ',', '1', '5', ',', '*'})},
        {"paragraph spacing", "TK_TEXT \"a\"\nTK_MARK_PARA_SPACING before=400 after=200\nTK_TEXT \"b\"\nTK_HARD_RETURN\n",
         bytes({1, 'a', 0, ' ', 0, ' ', 1, 'b', 0, ' '})},
        {"justification off", "TK_TEXT \"a\"\nTK_PAGEFMT_JUSTIFY mode=0\nTK_TEXT \"b\"\n",
         bytes({1, 'a'}) + "*jy n*" + bytes({0, 'b'})},
        {"footnote dropped", "TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"b\"\n",
         bytes({0, 'a', 'b'})},
    };
    for (const WriteCase& c : cases) {
        ThRun r = write_script(c.script);
        // The script reader's report is shown on failure, so a mistake in a case's script can be
        // told from a fault of the writer.
        ASSERT_EQ(r.status, ST_OK) << c.name << " " << read_file(dir() + "/in.script.err");
        EXPECT_EQ(hex(body_of(r.out)), hex(c.body)) << c.name;
        EXPECT_EQ(r.result.leaked_blocks, 0u) << c.name;
    }
}

// The right margin column is the printable edge in columns plus 3. On the page 10200 units wide,
// (10200 - 1200) / 120 is 75, giving 78. On the one 13200 wide it is 100, giving 103.
TEST(TypeheaderExport, MarginsPageSizeAndWideRuler)
{
    // 1 inch gives 7 columns, right margin column 78 on the 85-column page.
    ThRun r = write_script("TK_PAGEFMT_LR_MARGINS left=1200 right=1200\nTK_TEXT \"a\"\n");
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(word_at(r.out, 12), 78u);
    EXPECT_EQ((unsigned char)r.out[962], 0u);
    // The 110-column page with that margin: column 103, above 78, so the wide flag is patched in.
    r = write_script("TK_PAGEFMT_PAGE_SIZE height=15840 width=13200\nTK_PAGEFMT_LR_MARGINS left=1200 right=1200\n"
                     "TK_PAGEFMT_TB_MARGINS top=600 bottom=1800\nTK_TEXT \"a\"\n");
    ASSERT_EQ(r.status, ST_OK);
    // Line counts are whole lines of 200 units, rounded down: 15840 / 200 is 79.2 and gives 79.
    // The margins of 600 and 1800 give 3 and 9.
    EXPECT_EQ(word_at(r.out, 0), 79u);
    EXPECT_EQ(word_at(r.out, 2), 3u);
    EXPECT_EQ(word_at(r.out, 4), 9u);
    EXPECT_EQ(word_at(r.out, 12), 103u);
    // Skips the header and the seven-byte empty record; the fifth byte of the ruler is its right
    // margin. It must agree with the header's word at 12.
    EXPECT_EQ((unsigned char)r.out[1025 + 7 + 4], 103u);
    EXPECT_EQ((unsigned char)r.out[962], 1u);
    // A tab set: left and decimal stops in their own lists.
    r = write_script("TK_PAGEFMT_TAB_SET pos=[1200,2400,3600] kind=#03 base=0\nTK_TEXT \"a\"\n");
    ASSERT_EQ(r.status, ST_OK);
    // Position over 120 is the column. The second stop is decimal, so columns 10 and 30 go in the
    // first list and 20 in the second. The thirteenth byte is the type of the line that follows
    // the twelve-byte ruler.
    EXPECT_EQ(hex(r.out.substr(1025 + 7, 13)), hex(bytes({7, 12, 1, 10, 78, 2, 1, 10, 30, 20, 12, 7, 1})));
}

TEST(TypeheaderExport, HeaderAndFooterFields)
{
    // The hard return inside header A divides its text between the two header fields. Its leading
    // tab and bold are kept as the alignment and attribute words instead of characters. The footer
    // text is longer than a field, and header B, with occurrence 0, must leave no trace.
    ThRun r = write_script(
        "TK_HF_HEADER_A occurrence=1\nTK_TAB kind=0x60 current=0 target=9000\nTK_ATTR_ON attr=ATTR_BOLD\n"
        "TK_TEXT \"Top\"\nTK_HARD_RETURN\nTK_TEXT \"page \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
        "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"" + std::string(90, 'f') + "\"\nTK_HF_FOOTER_A\n"
        "TK_HF_HEADER_B occurrence=0\nTK_TEXT \"gone\"\nTK_HF_HEADER_B\nTK_TEXT \"body\"\n");
    ASSERT_EQ(r.status, ST_OK);
    const std::string& f = r.out;
    EXPECT_EQ(hex(f.substr(328, 4)), hex(bytes({3, 'T', 'o', 'p'})));
    // The page number becomes the command *1*, and its three characters count in the length: 5 + 3
    // = 8.
    EXPECT_EQ(hex(f.substr(402, 9)), hex(bytes({8, 'p', 'a', 'g', 'e', ' ', '*', '1', '*'})));
    EXPECT_EQ((unsigned char)f[484], 73u);  // the capture stops at 73 characters
    EXPECT_EQ(f.substr(485, 73), std::string(73, 'f'));
    // The 17 characters that did not fit must not spill into the second footer field.
    EXPECT_EQ((unsigned char)f[558], 0u);
    EXPECT_EQ(word_at(f, 822), 2u);  // flush right
    EXPECT_EQ(word_at(f, 828), 2u);  // bold
    EXPECT_EQ(f.find("gone"), std::string::npos);
}

TEST(TypeheaderExport, FailedWriteIsReturned)
{
    FaultPlan faults;
    faults.fail_write = 1100;
    // The same script runs first without a fault, so the failure below can only come from the
    // plan.
    ThRun r = write_script("TK_TEXT \"" + std::string(200, 'a') + "\"\n");
    ASSERT_EQ(r.status, ST_OK);
    r = write_script("TK_TEXT \"" + std::string(200, 'a') + "\"\n", faults);
    EXPECT_NE(r.status, ST_OK);
    // The file of the good run had the same name and was removed by convert, so an empty string
    // shows that no partial output was left.
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

// Every allocation, read and write that can fail, failing in turn: a clear status, nothing left behind.
TEST(TypeheaderFaults, EachFailureEndsCleanly)
{
    const std::string doc = std::string(XLAT_CORPUS_DIR) + "/wordperfect51/testWordPerfect_51_52.doc";
    // The undisturbed run proves the document converts and supplies the input for the reader's
    // half, so that one loop covers both filters.
    ThRun clean = convert("wordperfect5_import", "typeheader_export", doc, "fault.th");
    ASSERT_EQ(clean.status, ST_OK);
    write_file(dir() + "/fault_in.th", clean.out);
    for (int kind = 0; kind < 3; kind++) {
        int failed = 0;
        // Steps through 1 to 40 one by one, then by 37 up to 373: 49 values for each kind. The
        // early steps, where the filters set up, are covered closely without running all 399.
        for (uint32_t n = 1; n < 400; n += (n < 40 ? 1 : 37)) {
            // The conditional picks one of the three members and the assignment goes to it; the
            // other two keep their defaults.
            FaultPlan faults;
            (kind == 0 ? faults.fail_allocation : kind == 1 ? faults.fail_read : faults.fail_write) = n;
            ThRun w = convert("wordperfect5_import", "typeheader_export", doc, "fault_w.th", faults);
            ThRun r = convert("typeheader_import", "token_trace", dir() + "/fault_in.th", "fault_r.trace", faults);
            for (const ThRun* run : {&w, &r}) {
                EXPECT_EQ(run->result.leaked_blocks, 0u) << kind << " " << n;
                EXPECT_EQ(run->result.streams_left, 0u) << kind << " " << n;
                EXPECT_EQ(run->result.bad_releases, 0u) << kind << " " << n;
                // When n is beyond the number of operations a run makes, no fault strikes and the
                // run succeeds. The leak checks hold for both outcomes, the empty output only for
                // a failure.
                if (!conversion_succeeded(run->status)) {
                    failed++;
                    EXPECT_TRUE(run->out.empty()) << kind << " " << n;
                }
            }
        }
        // Without this, a fault plan that never took effect would let the whole loop pass.
        EXPECT_GT(failed, 0) << kind;
    }
}

// ---- the reader -------------------------------------------------------------------------------

struct ReadCase {
    // The tokens must be the complete trace, line for line, so a missing, additional or reordered
    // token fails the case.
    const char* name;
    Header header;
    std::string body;
    std::vector<std::string> tokens;  // the trace, in order
};

// Lets a table entry change a field of the default header in place. It takes a plain function
// pointer, so the lambda passed in cannot capture anything.
Header with(void (*f)(Header&))
{
    Header h;
    f(h);
    return h;
}

TEST(TypeheaderImport, FilesGiveTheirTokens)
{
    // From the default header: column 10 * 120 is 1200 on the left. On the right, (78 - 3) * 120
    // is 9000, which leaves 1200 of a page 10200 wide.
    const std::string LR = "TK_PAGEFMT_LR_MARGINS left=1200 right=1200";
    // Numbers to follow: flush right aims at 9000, the right margin, and centring at 5100, half of
    // 10200. Line spacing is in 256ths, so 512 is double. The include name counts its closing
    // zero, hence len=6 for five characters. A type 0 line normally ends in a soft return, but one
    // that starts with a space ends in a hard one.
    const ReadCase cases[] = {
        {"plain page: margins only, the text, its line end", Header(), bytes({1}) + "Hi" + bytes({14}),
         {LR, "TK_TEXT \"Hi\"", "TK_HARD_RETURN"}},
        {"soft line then hard line", Header(), bytes({0}) + "a" + bytes({1}) + "b" + bytes({14}),
         {LR, "TK_TEXT \"a\"", "TK_SOFT_RETURN", "TK_TEXT \"b\"", "TK_HARD_RETURN"}},
        {"a type 0 line starting with a space ends a paragraph", Header(), bytes({0, ' '}) + "a" + bytes({0}) + "b" + bytes({14}),
         {LR, "TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_TEXT \"b\""}},
        {"double spacing on and off", Header(), bytes({3}) + "a" + bytes({1}) + "b" + bytes({14}),
         {LR, "TK_PAGEFMT_LINE_SPACING spacing=512", "TK_TEXT \"a\"", "TK_HARD_RETURN",
          "TK_PAGEFMT_LINE_SPACING spacing=256", "TK_TEXT \"b\"", "TK_HARD_RETURN"}},
        {"attributes and a code-page character", Header(), bytes({1, 0xF8, 0x88, 'y', 0xE9, 0xC0, 14}),
         {LR, "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"x\"", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT", "TK_TEXT \"y\"",
          "TK_EXT_CHAR number=41 set=1", "TK_HARD_RETURN"}},
        {"hard space and the breakable hyphen", Header(), bytes({1, 'a', 0xFF, 0xC0, '-', 'b', 14}),
         {LR, "TK_TEXT \"a\"", "TK_HARD_SPACE", "TK_HYPHEN", "TK_TEXT \"b\"", "TK_HARD_RETURN"}},
        {"centring takes in the next line's type byte", Header(), bytes({1}) + "*c* " + bytes({1}) + "T" + bytes({14}),
         {LR, "TK_TAB kind=0xe0 target=5100", "TK_TEXT \"T\"", "TK_END_ALIGN", "TK_HARD_RETURN"}},
        {"flush right to the right margin", Header(), bytes({1}) + "*r*R" + bytes({14}),
         {LR, "TK_TAB kind=0x60 target=9000", "TK_TEXT \"R\"", "TK_END_ALIGN", "TK_HARD_RETURN"}},
        {"justification on a line of its own", Header(), bytes({1}) + "*jy y*" + bytes({0}) + "t" + bytes({14}),
         {LR, "TK_PAGEFMT_JUSTIFY mode=1", "TK_TEXT \"t\""}},
        {"include file", Header(), bytes({1}) + "*j x.doc*" + bytes({14}),
         {LR, "TK_GEN_SUBDOC len=6 value=0x01 file_name=\"x.doc\"", "TK_HARD_RETURN"}},
        {"page break", Header(), bytes({1}) + "a*n*b" + bytes({14}),
         {LR, "TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_HARD_PAGE", "TK_TEXT \"b\""}},
        {"printer codes", Header(), bytes({1}) + "*p 27,15*" + bytes({14}),
         {LR, "TK_MISC_PRINTER_CMD len=8 data=\"<27><15>\"", "TK_HARD_RETURN"}},
        {"unknown commands pass, a star before a non-letter stays text", Header(),
         bytes({1}) + "*xx*a 5*3 b" + bytes({14}), {LR, "TK_TEXT \"a 5*3 b\"", "TK_HARD_RETURN"}},
        {"an unterminated star before a line start stays text", Header(), bytes({1}) + "a*b" + bytes({1}) + "c" + bytes({14}),
         {LR, "TK_TEXT \"a*b\"", "TK_HARD_RETURN", "TK_TEXT \"c\"", "TK_HARD_RETURN"}},
        {"ruler: margins and merged stops, the same ruler again puts nothing", Header(),
         bytes({1}) + ruler(12, 78, {20, 30}, {30}) + "a" + ruler(12, 78, {20, 30}, {30}) + bytes({14}),
         {LR, "TK_PAGEFMT_LR_MARGINS left=1440 right=1200",
          "TK_PAGEFMT_TAB_SET pos=[2400,3600,3600" + [] {
              // A tab set always lists 40 positions here: three in use and 37 filled with 65535.
              // The decimal stop at column 30 is merged in beside the left stop of the same
              // column, so 3600 appears twice. The base 0x05a0 is 1440, the ruler's left margin of
              // 12 columns.
              std::string s;
              for (int i = 0; i < 37; i++) s += ",65535";
              return s;
          }() + "] kind=#03 base=0x05a0",
          "TK_TEXT \"a\"", "TK_HARD_RETURN"}},
        {"other records are passed by their length", Header(), bytes({1, 7, 8, 9, 'x', 'y', 'z', 8, 7, 'a', 14}),
         {LR, "TK_TEXT \"a\"", "TK_HARD_RETURN"}},
        {"no end byte: the text so far", Header(), bytes({1}) + "ab", {LR, "TK_TEXT \"ab\"", "TK_HARD_RETURN"}},
    };
    for (const ReadCase& c : cases) {
        ThRun r = read_th(th_file(c.header, c.body));
        EXPECT_TRUE(conversion_succeeded(r.status)) << c.name << " " << status_name(r.status);
        EXPECT_EQ(lines_of(r.out), c.tokens) << c.name << "\n" << r.out;
        EXPECT_EQ(r.result.leaked_blocks, 0u) << c.name;
    }
}

TEST(TypeheaderImport, HeaderGivesLayoutTabsHeaderAndFooter)
{
    // Each change from the defaults should add its own tokens: 60 lines of 200 give the height
    // 12000, 3 lines the top margin 600, and columns 15 and 25 the stops 1800 and 3000. The
    // header's own margins are plain columns without the added 3: 12 gives 1440, and 100 leaves
    // 13200 - 12000 = 1200.
    Header h;
    h.page_lines = 60;
    h.top = 3;
    h.right = 103;
    h.tabs = {15, 25};
    h.header1 = "Top";
    h.header2 = "p *1*";
    h.header_align = 2;
    h.header_attrs = 2;
    h.hf_margins[0] = 12;
    h.hf_margins[1] = 100;
    h.footer2 = "F";
    ThRun r = read_th(th_file(h, bytes({1, 'a', 14})));
    ASSERT_EQ(r.status, ST_OK);
    std::string stops = "1800,3000";
    for (int i = 0; i < 38; i++) stops += ",65535";
    // Header text lies between two TK_HF_HEADER_A tokens, with its bold switched off before the
    // closing one. Only the second footer line is filled, so a hard return stands for the empty
    // first. Alignment 2 gives mode=3, while 1 gives mode 0, which the trace leaves out.
    std::vector<std::string> want = {
        "TK_PAGEFMT_PAGE_SIZE height=12000 width=13200 paper_type=1",
        "TK_PAGEFMT_LR_MARGINS left=1200 right=1200",
        "TK_PAGEFMT_TB_MARGINS top=600 bottom=1200",
        "TK_PAGEFMT_TAB_SET pos=[" + stops + "] base=0x04b0",
        "TK_HF_HEADER_A occurrence=1",
        "TK_PAGEFMT_LR_MARGINS left=1440 right=1200",
        "TK_PAGEFMT_JUSTIFY mode=3",
        "TK_ATTR_ON attr=ATTR_BOLD",
        "TK_TEXT \"Top\"",
        "TK_HARD_RETURN",
        "TK_TEXT \"p \"",
        "TK_PAGE_NUMBER",
        "TK_ATTR_OFF attr=ATTR_BOLD",
        "TK_HF_HEADER_A",
        "TK_HF_FOOTER_A occurrence=1",
        "TK_PAGEFMT_JUSTIFY",
        "TK_HARD_RETURN",
        "TK_TEXT \"F\"",
        "TK_HF_FOOTER_A",
        "TK_TEXT \"a\"",
        "TK_HARD_RETURN",
    };
    EXPECT_EQ(lines_of(r.out), want) << r.out;
}

// A long line, its characters plain and with an attribute byte that sets nothing: the runs split at
// 2048 bytes and at each hyphen, wherever the reader's blocks end.
TEST(TypeheaderImport, LongTextSplitsWhereItAlwaysDid)
{
    std::string file_text, text;
    for (int i = 0; text.size() < 20000; i++) {
        const char* word = i % 7 == 3 ? "well-known " : i % 5 == 1 ? "many " : "words ";
        text += word;
        // Every eleventh word loses its first letter to the pair E1 80, an a with no attribute
        // set. For i = 4 the file gets that pair and ords, while the expected text gets aords. The
        // line below makes the same change there, counting back from the end by the word's length.
        file_text += i % 11 == 4 ? std::string("\xE1\x80") + (word + 1) : std::string(word);
        if (i % 11 == 4) text[text.size() - strlen(word)] = 'a';
    }
    ThRun r = read_th(th_file(Header(), bytes({1}) + file_text + bytes({14})));
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> want = {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200"};
    add_text_run_lines(want, text);
    want.push_back("TK_HARD_RETURN");
    EXPECT_EQ(lines_of(r.out), want);
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

TEST(TypeheaderImport, RefusalsPutNothing)
{
    // The 900-byte file still holds the marker and the 500-byte one does not, yet both must give
    // the same words. The RTF text is made longer than 1025 bytes, so that it is refused for what
    // it is and not for its length.
    struct Case {
        const char* name;
        std::string file;
        Status status;
        const char* said;  // the refusal's words
    } cases[] = {
        {"marker in lower case", th_file(with([](Header& h) { h.marker = "type"; }), bytes({1, 'a', 14})), ST_BAD_FORMAT,
         "its header lacks the TYPE mark"},
        {"protected", th_file(with([](Header& h) { h.protection = 1; }), bytes({1, 'a', 14})), ST_PROTECTED,
         "the document is protected"},
        {"ends inside the header", th_file(Header(), "").substr(0, 900), ST_BAD_FORMAT, "it ends inside its 1025-byte header"},
        {"ends before the marker", th_file(Header(), "").substr(0, 500), ST_BAD_FORMAT, "it ends inside its 1025-byte header"},
        {"empty", "", ST_BAD_FORMAT, "the file is empty"},
        {"another format", "{\\rtf1\\ansi " + std::string(1100, 'x') + "}", ST_BAD_FORMAT, "an RTF document"},
    };
    for (const Case& c : cases) {
        ThRun r = read_th(c.file);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.result.message, c.said) << c.name;
        // A refusal has to come before the first token: neither output nor a token count may be
        // left.
        EXPECT_TRUE(r.out.empty()) << c.name << "\n" << r.out;
        EXPECT_EQ(r.result.tokens, 0u) << c.name;
        EXPECT_EQ(r.result.leaked_blocks, 0u) << c.name;
    }
}

// Lengths and counts beyond their buffers are clamped, and the framing after them holds.
TEST(TypeheaderImport, OversizedFieldsAreClamped)
{
    // The field really holds 73 characters while its length byte says 255, and 500 tabs are
    // claimed where the table has 78 places. The reader must stop at the real sizes.
    Header h;
    h.header1 = std::string(73, 'h');
    h.header1_length = 255;
    h.tab_count = 500;
    h.tabs = std::vector<unsigned>(78, 20);
    std::vector<unsigned> many(120);  // 240 stops: the record's length byte still holds them
    for (unsigned i = 0; i < 120; i++) many[i] = i + 1;
    // The ruler's length is 9 + 240 = 249, still within a byte. The include name is far longer
    // than the 79 characters and zero that its token keeps. The record 7, 2, 5 states a length
    // shorter than its own frame.
    std::string body = bytes({1}) + ruler(10, 78, many, many) + "*j " + std::string(300, 'n') + "*" + bytes({1}) + "end" +
                       bytes({7, 2, 5}) + "z" + bytes({14});
    ThRun r = read_th(th_file(h, body));
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::vector<std::string> lines = lines_of(r.out);
    bool header = false, ruler_seen = false, include = false;
    // The trace is searched for single lines instead of compared whole, since only the clamped
    // tokens matter here.
    for (const std::string& l : lines) {
        if (l == "TK_TEXT \"" + std::string(73, 'h') + "\"") header = true;
        // Both lists hold the same columns, so merging gives pairs: 120, 120, 240, 240. With 240
        // stops for 40 places, none may be left at 65535.
        if (l.find("TK_PAGEFMT_TAB_SET pos=[120,120,240,240,") == 0 && l.find("65535") == std::string::npos) ruler_seen = true;
        if (l.find("TK_GEN_SUBDOC len=80 value=0x01 file_name=\"" + std::string(79, 'n') + "\"") == 0) include = true;
    }
    EXPECT_TRUE(header) << r.out;
    EXPECT_TRUE(ruler_seen) << r.out;
    EXPECT_TRUE(include) << r.out;
    // The rest of the over-long name is body, and a record whose length is too short is passed.
    EXPECT_NE(r.out.find("end"), std::string::npos) << r.out;
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

// ---- round trips --------------------------------------------------------------------------------

// Lines of the trace that carry content: text runs joined, and the layout tokens of interest.
std::vector<std::string> carried(const std::string& trace)
{
    // Gives two traces a common form, so that they can be compared even where runs are cut at
    // different places or margins are put differently.
    std::vector<std::string> out;
    std::string text;
    for (const std::string& l : lines_of(trace)) {
        if (l.compare(0, 9, "TK_TEXT \"") == 0) {
            // Nine characters come before the text and one quote closes it, so a line of 12 leaves
            // two: Hi. Escapes stay as they are.
            text += l.substr(9, l.size() - 10);
            continue;
        }
        // Any other token ends the joined run, even one that isn't kept. This is why the text on
        // either side of a soft return stays in two entries.
        if (!text.empty()) out.push_back("text " + text);
        text.clear();
        if (l.find("TK_HF_") == 0 || l.find("TK_PAGEFMT_TAB_SET") == 0 || l == "TK_HARD_RETURN" || l == "TK_PAGE_NUMBER" ||
            l.find("TK_ATTR_") == 0)
            out.push_back(l);
    }
    // A trace that ends in text has no later token to close its run.
    if (!text.empty()) out.push_back("text " + text);
    return out;
}

TEST(TypeheaderRoundTrip, FileToTokensToFileAndBack)
{
    Header h;
    h.tabs = {15, 25, 40};
    h.header1 = "Head";
    h.footer1 = "Page *1*";
    h.header_align = 0;
    // The word bold has only its first and last letter in bold, E2 82 and E4 82, so attributes
    // must switch on and off inside a word. A ruler in mid-text tests that a layout change
    // survives as well.
    std::string body = bytes({1}) + "First paragraph" + bytes({0}) + "goes on" + bytes({1}) + ruler(10, 78, {20, 30}, {40}) +
                       bytes({0xE2, 0x82}) + "ol" + bytes({0xE4, 0x82}) + bytes({1}) + "last" + bytes({14});
    std::string in = dir() + "/rt.th";
    write_file(in, th_file(h, body));
    ThRun first = convert("typeheader_import", "token_trace", in, "rt1.trace");
    ASSERT_TRUE(conversion_succeeded(first.status));
    // The reader feeds the writer directly here, without a trace in between.
    ThRun written = convert("typeheader_import", "typeheader_export", in, "rt2.th");
    ASSERT_EQ(written.status, ST_OK);
    ThRun second = convert("typeheader_import", "token_trace", dir() + "/rt2.th", "rt2.trace");
    ASSERT_TRUE(conversion_succeeded(second.status));
    // Only the carried lines are compared, because the writer adds its own layout to a file.
    EXPECT_EQ(carried(second.out), carried(first.out)) << first.out << "\n----\n" << second.out;
    // And once more: the written file is stable.
    ThRun again = convert("typeheader_import", "typeheader_export", dir() + "/rt2.th", "rt3.th");
    ASSERT_EQ(again.status, ST_OK);
    // After one pass the writer's own choices are in the file, so a second pass has to reproduce
    // every byte.
    EXPECT_EQ(hex(again.out), hex(written.out));
}

TEST(TypeheaderRoundTrip, TokensToFileToTokens)
{
    const std::string script =
        "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\n"
        "TK_PAGEFMT_TAB_SET pos=[1200,2400,3600] kind=#03 base=0\n"
        "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"The header\"\nTK_HF_HEADER_A\n"
        "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Page \"\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n"
        "TK_TEXT \"One two\"\nTK_SOFT_RETURN\nTK_TEXT \"three.\"\nTK_HARD_RETURN\n"
        "TK_ATTR_ON attr=ATTR_ITALIC\nTK_TEXT \"Four\"\nTK_ATTR_OFF attr=ATTR_ITALIC\nTK_TEXT \" five 2*3\"\nTK_HARD_RETURN\n";
    ThRun w = write_script(script);
    ASSERT_EQ(w.status, ST_OK);
    // Reads the out.th that write_script has just left, so no other write_script call may come in
    // between.
    ThRun r = convert("typeheader_import", "token_trace", dir() + "/out.th", "tt.trace");
    ASSERT_TRUE(conversion_succeeded(r.status));
    std::vector<std::string> c = carried(r.out);
    // Each list is filled up to 40 positions: three stops and 37 fillers, or two and 38. The
    // script gave base=0, but the file keeps no base, so the reader puts the left margin 0x04b0,
    // which is 1200.
    std::string stops = "1200,2400,3600", left_stops = "1200,3600";
    for (int i = 0; i < 37; i++) stops += ",65535";
    for (int i = 0; i < 38; i++) left_stops += ",65535";
    // The header's tab area holds the left stops; the first ruler brings the decimal stop as well.
    std::vector<std::string> want = {
        "TK_PAGEFMT_TAB_SET pos=[" + left_stops + "] base=0x04b0",
        "TK_HF_HEADER_A occurrence=1", "text The header", "TK_HF_HEADER_A",
        "TK_HF_FOOTER_A occurrence=1", "text Page ", "TK_PAGE_NUMBER", "TK_HF_FOOTER_A",
        "TK_PAGEFMT_TAB_SET pos=[" + stops + "] kind=#03 base=0x04b0",
        "text One two", "text three.", "TK_HARD_RETURN",
        "TK_ATTR_ON attr=ATTR_ITALIC", "text Four", "TK_ATTR_OFF attr=ATTR_ITALIC", "text  five 2*3", "TK_HARD_RETURN",
    };
    EXPECT_EQ(c, want) << r.out;
    // The margins come back too: left 1 inch, right 1 inch.
    EXPECT_NE(r.out.find("TK_PAGEFMT_LR_MARGINS left=1200 right=1200"), std::string::npos) << r.out;
}

// Words of a text: runs of letters and digits.
std::multiset<std::string> words(const std::string& text)
{
    std::multiset<std::string> out;
    std::string w;
    // The added blank closes a word at the very end of the text. The loop takes unsigned char
    // because isalnum is undefined for negative values.
    for (unsigned char c : text + " ") {
        if (isalnum(c)) {
            w += (char)c;
        } else if (!w.empty()) {
            out.insert(w);
            w.clear();
        }
    }
    return out;
}

// Every WordPerfect 5.x sample written as a TYPE-header file and read back keeps its words.
TEST(TypeheaderRoundTrip, WordPerfectDocumentsKeepTheirWords)
{
    const std::string wp5 = std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5/data/";
    std::vector<std::string> files = {std::string(XLAT_CORPUS_DIR) + "/wordperfect51/testWordPerfect_51_52.doc"};
    for (const char* n : {"FormTab5FE.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "test5.wp", "texchars.wp"})
        files.push_back(wp5 + n);
    for (const std::string& f : files) {
        // The same document exported straight to plain text is the reference, so words that export
        // leaves out too are not held against the TYPE-header path.
        ThRun direct = convert("wordperfect5_import", "plain_text_export", f, "direct.txt");
        ASSERT_TRUE(conversion_succeeded(direct.status)) << f;
        ThRun th = convert("wordperfect5_import", "typeheader_export", f, "via.th");
        ASSERT_EQ(th.status, ST_OK) << f;
        ThRun back = convert("typeheader_import", "plain_text_export", dir() + "/via.th", "back.txt");
        ASSERT_TRUE(conversion_succeeded(back.status)) << f;
        std::multiset<std::string> want = words(direct.out), got = words(back.out);
        size_t kept = 0;
        // A wanted word counts as kept if it comes back at least once; how often it comes back
        // isn't compared. The limit is 95 in 100, in whole numbers: of 200 words at least 190 must
        // be found.
        for (const std::string& w : want)
            if (got.count(w)) kept++;
        // Notes, captions and comments are dropped by the writer; everything else comes back.
        EXPECT_GE(kept * 100, want.size() * 95) << f << ": " << kept << " of " << want.size();
        EXPECT_EQ(back.result.leaked_blocks, 0u) << f;
    }
}

}  // namespace
