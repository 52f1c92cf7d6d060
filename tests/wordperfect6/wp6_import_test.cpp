// wp6_import_test.cpp - WordPerfect 6.x import of built documents: the token trace of the body's
// codes, the prefix checks, sub-documents, tables, and damaged or looping inputs.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

// Puts a newline back after each line, the last one included, so the result compares equal to the
// expected strings, which end in a newline too. An empty list gives "", which is what the cases
// that expect no token compare with.
std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// Runs a document through the import and returns just the lines body_lines picks out of the trace,
// so tests need not spell out the document-level tokens. The status and leak checks here cover
// each test that goes through it. They are EXPECTs because gtest's ASSERT macros return without a
// value and would not compile in a function that returns a string; after a failed import the
// partial trace still comes back for the caller's comparison.
std::string body_trace(const Wp6Doc& doc)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc));
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    return join(body_lines(run.trace));
}

// For bodies that name no packets. A group that refers to a packet needs the overload above, with
// the packet in the Wp6Doc.
std::string body_trace(const std::string& body) { return body_trace(Wp6Doc{body, {}}); }

// The body is a std::string because codes may hold zero bytes. A null want means there is no
// complete trace to compare: the test then checks less, as its own loop decides.
struct BodyCase {
    const char* name;
    std::string body;
    const char* want;
};

// Each case imports a small body and compares all its tokens, so a token too many fails as surely
// as a missing one.
TEST(Wp6ImportBody, CodesGiveTheirTokens)
{
    // Two margin groups in a row are expected to give one token holding both values, 1800 and
    // 2400, rather than one token each.
    const std::string margin_l = wp6_group(0xD2, 0, le16(1800)), margin_r = wp6_group(0xD2, 1, le16(2400));
    // Literals such as "a\xCC" "b" are split on purpose: a hex escape takes all the hex digits
    // that follow, so "\xCCb" would be read as one oversized character. The explicit length 4 in
    // the space byte case counts a, 0x80, b and 0xCF. In the undo case the F1 codes with second
    // byte 0 and 1 bracket the region, so "zz" between them goes while "a" and "b" stay as two
    // separate runs.
    const BodyCase cases[] = {
        {"hard return byte", "a\xCC" "b", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TEXT \"b\"\n"},
        {"hard return group", "a" + wp6_group(0xD0, 4, le16(0)), "TK_TEXT \"a\"\nTK_HARD_RETURN\n"},
        {"space byte and soft return", std::string("a\x80" "b\xCF", 4), "TK_TEXT \"a b\"\nTK_SOFT_RETURN\n"},
        {"line end alone gives nothing", "\x85", ""},
        {"attribute 0x40 ignored", bytes({0xF2, 0x40, 0xF2}), ""},
        {"bold on and off", bytes({0xF2, 12, 0xF2, 'x', 0xF3, 12, 0xF3}),
         "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"x\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"},
        {"undo region dropped", bytes({'a', 0xF1, 0, 7, 0, 0xF1, 'z', 'z', 0xF1, 1, 7, 0, 0xF1, 'b'}),
         "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"undo with non-zero type stepped over", bytes({'a', 0xF1, 2, 7, 0, 0xF1, 'b'}), "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"FF is one byte", bytes({'a', 0xFF, 'b'}), "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"tab sub 0x20 gives nothing", wp6_group(0xE0, 0x20, ""), ""},
        {"closing note group skipped", wp6_group(0xD7, 1, "") + wp6_group(0xD7, 3, ""), ""},
        {"unknown group skipped", "a" + wp6_group(0xD4, 95, bytes({3, 0, 0, 0, 0, 1})) + "b",
         "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"group above E2 skipped", wp6_group(0xE5, 1, "xyz") + "q", "TK_TEXT \"q\"\n"},
        {"margins coalesced", margin_l + margin_r,
         "TK_PAGEFMT_LR_MARGINS left=1800 right=2400\n"},
        {"margin with flag 0x40 changes nothing", wp6_group(0xD2, 0, le16(1800), {}, "", 0x40), ""},
        {"default map: byte 1 is set 1 number 35", bytes({1}), "TK_EXT_CHAR number=35 set=1\n"},
        // Characters the 5.x sets lack take the numbers no character of their set is moved to.
        {"set 2 number 10, a modifier letter", bytes({0xF0, 10, 2, 0xF0}), "TK_EXT_CHAR number=28 set=2\n"},
        {"set 5 number 0, a white card suit", bytes({0xF0, 0, 5, 0xF0}), "TK_EXT_CHAR number=170 set=5\n"},
        {"set 9 number 119 keeps its number", bytes({0xF0, 119, 9, 0xF0}), "TK_EXT_CHAR number=119 set=9\n"},
        {"set 10 number 66, a Kazakh letter", bytes({0xF0, 66, 10, 0xF0}), "TK_EXT_CHAR number=152 set=10\n"},
        {"set 11 number 4 is set 6 number 31", bytes({0xF0, 4, 11, 0xF0}), "TK_EXT_CHAR number=31 set=6\n"},
        {"left tab at a position", wp6_group(0xE0, 0x10, "", {}, le16(2400) + le16(',') + le16('.') + bytes({1}) + le16(3000)),
         "TK_TAB current=3000 target=3000\n"},
        {"tab with 8 optional bytes: its first position", wp6_group(0xE0, 0x40, "", {}, le16(2801) + le16(2801) + le16(23) + le16(4961)),
         "TK_TAB kind=0xe0 current=2801 target=2801\n"},
        {"columns on and off", wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({2, 0}) + le16(0x8000) +
                                                       bytes({1}) + le16(600) + bytes({0}) + le16(0x8000)) +
                                   "x" + wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({1})),
         nullptr},
    };
    for (const BodyCase& c : cases) {
        // The import runs before want is looked at, so a case with a null want still has its
        // status and leaks checked in body_trace.
        std::string got = body_trace(c.body);
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.name;
        }
    }
}

// Worked through: the text runs from 1200 to 10200 - 1200 = 9000, which is 7800 wide. Taking off
// the gap of 600 leaves 7200, or 3600 for each column, so the edges are 1200, 1200 + 3600 = 4800,
// 4800 + 600 = 5400 and 5400 + 3600 = 9000.
TEST(Wp6ImportBody, ColumnsShareTheTextWidth)
{
    // Two equal shares around a fixed gap of 600: the page is 10200 wide, the margins 1200.
    std::string def = wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({2, 0}) + le16(0x8000) + bytes({1}) +
                                             le16(600) + bytes({0}) + le16(0x8000));
    // The second group has 1 where the definition has 2, and that ends the columns. Four lines are
    // expected: the definition, columns on, the text and columns off.
    std::vector<std::string> lines = lines_of(body_trace(def + "x" + wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({1}))));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("TK_DEF_COLUMNS"), std::string::npos);
    EXPECT_NE(lines[0].find("edges=[1200,4800,5400,9000]"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "TK_COLUMNS_ON");
    EXPECT_EQ(lines[3], "TK_COLUMNS_OFF");
}

TEST(Wp6ImportBody, LongTextSplitsInto2048ByteRuns)
{
    // One byte more than a run may hold, so the split has to leave exactly one "a" for the second
    // token and lose nothing at the boundary.
    std::vector<std::string> lines = lines_of(body_trace(std::string(2049, 'a')));
    ASSERT_EQ(lines.size(), 2u);
    // Measured against the line of an empty text token, so that 2048 counts the text alone and not
    // the token's name and quotes.
    EXPECT_EQ(lines[0].size(), std::string("TK_TEXT \"\"").size() + 2048);
    EXPECT_EQ(lines[1], "TK_TEXT \"a\"");
}

// Everything after the header scrambled with the key, as a password-protected document is.
std::string enciphered(std::string file)
{
    // Starts at 16 so that the header, with its signature and key, stays readable. The value mixed
    // in grows with the position: byte 16 gets 0x5A + 16 = 0x6A, and from byte 166 on the sum
    // passes 255 and the cast keeps its low byte.
    for (size_t i = 16; i < file.size(); ++i) file[i] = (char)(file[i] ^ (0x5A + i));
    return file;
}

// The damaged files each differ from the good one in a single respect, so a wrong status points to
// one check. The two key cases belong together: a key in the header does not by itself mean
// ST_PROTECTED, since the same key over a readable index must still import.
TEST(Wp6ImportPrefix, HeaderChecks)
{
    // The cases below cut and patch this file by fixed offsets: the signature in bytes 0 to 3, the
    // file type in byte 9, the major version in byte 10.
    std::string good = wp6_file(Wp6Doc{"ok", {}});
    struct Case {
        const char* name;
        std::string file;
        Status want;
    } cases[] = {
        {"good", good, ST_OK},
        {"signature", "\xFEWPC" + good.substr(4), ST_BAD_FORMAT},
        {"file type", good.substr(0, 9) + "\x0B" + good.substr(10), ST_BAD_FORMAT},
        {"major version", good.substr(0, 10) + "\x01" + good.substr(11), ST_BAD_FORMAT},
        {"key with an enciphered index", enciphered(wp6_file(Wp6Doc{"ok", {}, 0x1234})), ST_PROTECTED},
        {"key over a plain index is read", wp6_file(Wp6Doc{"ok", {}, 0x1234}), ST_OK},
        {"short", good.substr(0, 10), ST_BAD_FORMAT},
        {"index at 16 through 0", wp6_file(Wp6Doc{"ok", {}, 0, 0}), ST_OK},
        {"index further on", wp6_file(Wp6Doc{"ok", {}, 0, 64}), ST_OK},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(c.file);
        EXPECT_EQ(run.status, c.want) << c.name << "\n" << run.trace;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
        // A refused file has no text to look for, but it must still have given back all its
        // memory, which is why the leak check stands outside this condition.
        if (c.want == ST_OK) {
            EXPECT_NE(run.trace.find("TK_TEXT \"ok\""), std::string::npos) << c.name;
        }
    }
}

TEST(Wp6ImportPrefix, DocumentLevelTokensInOrder)
{
    // No summary and no initial font: 252/0, the 252/3 pair, the body, 252/6.
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{"x", {}}));
    ASSERT_EQ(run.status, ST_OK);
    std::vector<std::string> l = lines_of(run.trace);
    // The start, the pair of initial codes, the text and the binding make five lines. The
    // assertion also guards the fixed index below.
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l.front(), "TK_DOC_START");
    EXPECT_EQ(l[1], "TK_DOC_INITIAL_CODES");
    // rfind with position 0 tests for a prefix, so the token may carry fields after its name. The
    // same idiom is used in later tests.
    EXPECT_EQ(l.back().rfind("TK_DOC_BINDING", 0), 0u);
    EXPECT_EQ(run.trace.find("TK_DOC_SUMMARY"), std::string::npos);
    EXPECT_EQ(run.trace.find("TK_DOC_INITIAL_FONT"), std::string::npos);
}

// A pair holds the character number first and then its set, and the first pair belongs to byte 1,
// not byte 0. The offset is 7 because the five zero bytes and the two-byte word itself come before
// the pairs.
TEST(Wp6ImportPrefix, CharacterMapPacketReplacesTheDefault)
{
    // Packet type 6: the pairs start at the offset the word at +5 gives; byte 1 becomes set 4 number 9.
    std::string map = std::string(5, '\0') + le16(7) + bytes({9, 4});
    // The remaining bytes map to themselves in set 0, so 'A' (65) gets the pair 65, 0 and comes
    // out as plain text. That shows the lookup is not shifted by one.
    for (int i = 2; i <= 127; ++i) map += bytes({i, 0});
    EXPECT_EQ(body_trace(Wp6Doc{bytes({1, 'A'}), {{6, map}}}), "TK_EXT_CHAR number=9 set=4\nTK_TEXT \"A\"\n");
}

TEST(Wp6ImportSubdoc, HeadersNotesAndComments)
{
    // The digits between the DA 14 and DA 15 groups are the note's number, not its text: "12"
    // turns up as number=0x000c on the opening token and as TK_NOTE_NUMBER inside, and never as
    // TK_TEXT.
    std::string note_text = wp6_subdoc(wp6_group(0xDA, 14, bytes({0})) + "12" + wp6_group(0xDA, 15, "") + "Note");
    // Packet numbers count from 1: {1} names the first packet in the document's list. The comment
    // takes one step more, as its packet 1 only holds the number 2, and packet 2 has the text. In
    // the bold case the attribute is switched off before the header and on again after it, so the
    // nested text does not inherit it.
    struct Case {
        const char* name;
        Wp6Doc doc;
        const char* want;
    } cases[] = {
        {"header on every page", {wp6_group(0xD6, 0, bytes({3}), {1}) + "body", {{8, wp6_subdoc("Head")}}},
         "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_TEXT \"body\"\n"},
        {"footer on even pages", {wp6_group(0xD6, 2, bytes({2}), {1}), {{8, wp6_subdoc("Foot")}}},
         "TK_HF_FOOTER_A occurrence=4 height=200\nTK_TEXT \"Foot\"\nTK_HF_FOOTER_A\n"},
        {"header discontinued", {wp6_group(0xD6, 1, bytes({0}), {1}), {{8, wp6_subdoc("Gone")}}},
         "TK_HF_HEADER_B\nTK_HF_HEADER_B\n"},
        {"footnote numbered 12", {"a" + wp6_group(0xD7, 0, "", {1}) + wp6_group(0xD7, 1, "") + "b", {{8, note_text}}},
         "TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE number=0x000c\nTK_NOTE_NUMBER\nTK_TEXT \"Note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"b\"\n"},
        {"comment", {wp6_group(0xD4, 29, "", {1}), {{8, le16(0) + le16(2)}, {8, wp6_subdoc("Say")}}},
         "TK_MISC_COMMENT value=0x01\nTK_TEXT \"Say\"\nTK_MISC_COMMENT\n"},
        {"bold closed around a header", {bytes({0xF2, 12, 0xF2}) + wp6_group(0xD6, 0, bytes({3}), {1}), {{8, wp6_subdoc("H")}}},
         "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"H\"\n"
         "TK_HF_HEADER_A\nTK_ATTR_ON attr=ATTR_BOLD\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(body_trace(c.doc), c.want) << c.name;
}

// The space byte and the digits are separate literals because "\x80347" would otherwise be read as
// one long hex escape.
TEST(Wp6ImportBody, HyphenCharacterStaysInTheTextAndTheCodeBreaks)
{
    // The character '-' is text ("pp. 347-352" stays one run); the code 0x84 is the breakable hyphen.
    EXPECT_EQ(body_trace("pp.\x80" "347-352" + bytes({0x84}) + "x"), "TK_TEXT \"pp. 347-352\"\nTK_HYPHEN\nTK_TEXT \"x\"\n");
    // The same character written as a four-byte extended character of set 0 must also end up as
    // text and not as a hyphen code.
    EXPECT_EQ(body_trace(bytes({0xF0, '-', 0, 0xF0})), "TK_TEXT \"-\"\n");
}

// A margin run gives its token once, at its last group that counts: a deletable group (0x40)
// after it changes nothing and does not hold the token back.
TEST(Wp6ImportBody, MarginRunEndedByADeletableGroup)
{
    std::string left = wp6_group(0xD2, 0, le16(1800)), right = wp6_group(0xD2, 1, le16(2000));
    // The value 3000 appears in no other group here, so a token with left=3000 would show that the
    // deletable group had been counted.
    std::string gone = wp6_group(0xD2, 0, le16(3000), {}, "", 0x40);
    const char* want = "TK_PAGEFMT_LR_MARGINS left=1800 right=2000\nTK_TEXT \"z\"\n";
    // The three bodies have no deletable group, one after the run and one inside it. All must give
    // the same single token, placed before the text.
    for (const std::string& body : {left + right + "z", left + right + gone + "z", left + gone + right + "z"})
        EXPECT_EQ(body_trace(body), want);
}

// Cases with a complete expected trace are compared whole; for the others the test asks for
// exactly one line with the right token name, and checks a few values afterwards.
TEST(Wp6ImportBody, NumberingAndSpacingSettings)
{
    const BodyCase cases[] = {
        {"page number and roman method coalesced", wp6_group(0xD8, 2, bytes({0, 0}) + le16(5)) + wp6_group(0xD9, 2, bytes({0, 3})),
         nullptr},
        {"new footnote number", wp6_group(0xD8, 7, bytes({0}) + le16(4)), nullptr},
        {"number changed by a style is not taken", wp6_group(0xD8, 7, bytes({1}) + le16(4)), ""},
        {"force an even page", wp6_group(0xD3, 19, bytes({0})), nullptr},
        {"force page 2 sends nothing", wp6_group(0xD3, 19, bytes({2})), ""},
        {"paragraph spacing 0 sends nothing", wp6_group(0xD3, 11, le16(0)), ""},
        {"underline tabs too", wp6_group(0xD4, 3, bytes({1})), nullptr},
        {"advance down", wp6_group(0xD4, 5, bytes({1}) + le16(240)), nullptr},
        {"word and letter spacing", wp6_group(0xD4, 35, le16(100) + le16(90)), nullptr},
    };
    // Runs parallel to cases: entry i is used only when cases[i].want is null, and the "" entries
    // merely keep the positions in step. A case added or moved above needs the same change here; a
    // "" left for a null case would match any line.
    const char* want[] = {"TK_SET_PAGE_NUMBER", "TK_SET_FOOTNOTE_NUMBER", "", "TK_SET_FORCE_PAGE", "", "",
                          "TK_SET_UNDERLINE_MODE", "TK_SET_ADVANCE", "TK_SET_SPACING"};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        std::string got = body_trace(cases[i].body);
        if (cases[i].want) {
            EXPECT_EQ(got, cases[i].want) << cases[i].name;
            continue;
        }
        std::vector<std::string> l = lines_of(got);
        // Exactly one line is also what proves the first case: its page number group and its
        // method group have to merge into a single token.
        ASSERT_EQ(l.size(), 1u) << cases[i].name << "\n" << got;
        EXPECT_EQ(l[0].rfind(want[i], 0), 0u) << cases[i].name << ": " << l[0];
    }
    // The values: page 5 in roman numerals (the high bit marks them), the note number less one, both underline bits.
    EXPECT_NE(body_trace(cases[0].body).find("number=32773 style=0x01"), std::string::npos) << body_trace(cases[0].body);
    // These checks pick their cases by position, 0, 1 and 6, so inserting a case before them means
    // changing the indexes as well.
    EXPECT_NE(body_trace(cases[1].body).find("number=3"), std::string::npos) << body_trace(cases[1].body);
    EXPECT_NE(body_trace(cases[6].body).find("mode=0x03"), std::string::npos) << body_trace(cases[6].body);
}

// Text between a start and an end group is the result the writing program last produced. Depending
// on the field it moves into the token, as "page 12" does for the reference, or is dropped, as
// "May 1" is for the date. Without the end group it has to come out as ordinary text.
TEST(Wp6ImportGenerated, ReferencesDatesNumbersAndEntries)
{
    // Widens each character to a 16-bit word and closes with a zero word, so "fig" becomes 8
    // bytes. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended.
    auto u16s = [](const std::string& text) {
        std::string s;
        for (char ch : text) s += le16((uint8_t)ch);
        return s + le16(0);
    };
    auto words = [](std::string text) {  // the body's space is the byte 0x80
        for (char& ch : text)
            if (ch == ' ') ch = '\x80';
        return text;
    };
    // In the date format case the shift binds tighter than the or, so le16('U' | 'S' << 8) writes
    // the bytes U and S in that order. The authority entry follows two links: its group names
    // packet 1, whose second word names packet 2 with the full form.
    struct Case {
        const char* name;
        Wp6Doc doc;
        const char* want;
    } cases[] = {
        {"reference shows its text", {words("see ") + wp6_group(0xD5, 2, u16s("fig")) + words("page 12") + wp6_group(0xD5, 3, "") + ".", {}},
         "TK_TEXT \"see \"\nTK_GEN_REFERENCE kind=0x04 target=\"fig\" shown=\"page 12\"\nTK_TEXT \".\"\n"},
        {"reference without its end keeps the text", {wp6_group(0xD5, 2, "") + "page", {}}, "TK_TEXT \"page\"\n"},
        {"date field drops the stale date", {wp6_group(0xD4, 32, "") + "May 1" + wp6_group(0xD4, 33, "") + "x", {}},
         "TK_DISP_DATE tmpl=\"3 1, 4\"\nTK_TEXT \"x\"\n"},
        {"date in the last format", {wp6_group(0xD4, 34, le16('U' | 'S' << 8) + u16s("4")) + wp6_group(0xD4, 32, "") + wp6_group(0xD4, 33, ""), {}},
         "TK_DISP_DATE tmpl=\"4\"\n"},
        {"paragraph number", {wp6_group(0xD4, 50, le16(0) + bytes({1, 1})) + "2." + wp6_group(0xD4, 51, "") + "Head", {}},
         "TK_DISP_PARANUM level=0x81 text=\"2.\"\nTK_TEXT \"Head\"\n"},
        {"marked text", {wp6_group(0xD4, 10, bytes({2})) + "T" + wp6_group(0xD4, 11, bytes({2})), {}},
         "TK_GEN_MARK_BEGIN kind=0x02\nTK_TEXT \"T\"\nTK_GEN_MARK_END kind=0x02\n"},
        {"index entry", {wp6_group(0xD4, 6, "", {1}), {{9, le16(0) + u16s("Cats") + u16s("wild")}}},
         "TK_GEN_INDEX_ENTRY heading=\"Cats\" subheading=\"wild\"\n"},
        {"authority entry with its full form", {wp6_group(0xD4, 7, "", {1}), {{9, le16(1) + le16(2) + u16s("Roe")}, {8, wp6_subdoc(words("Roe v. Wade"))}}},
         nullptr},
        {"list definition of a list", {wp6_group(0xD3, 22, "", {1}), {{11, le16(0) + bytes({1, 3})}}},
         "TK_GEN_DEFINE kind=0x20 numbering=#03\n"},
    };
    for (const Case& c : cases) {
        std::string got = body_trace(c.doc);
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            // For the entry with a null want it is enough that the text from the second packet
            // arrives.
            EXPECT_NE(got.find("TK_TEXT \"Roe v. Wade\""), std::string::npos) << c.name << got;
        }
    }
}

// The skipped stretch holds a margin group as well as text, so neither settings nor characters may
// get through, and conversion has to resume right after the DD 11 group.
TEST(Wp6ImportSubdoc, DocumentStyleCodesArePassedOver)
{
    // DD 10 with the letter '!' repeats the initial codes: nothing of it is converted.
    std::string style = wp6_group(0xDD, 10, bytes({0, 0, '!'}), {0}) + wp6_group(0xD2, 0, le16(3000)) + "hidden" +
                        wp6_group(0xDD, 11, "");
    EXPECT_EQ(body_trace(style + "shown"), "TK_TEXT \"shown\"\n");
}

// Damage ends in one of three ways: a status that stops the import, as for endless nesting or a
// group whose size of 0 gives nothing to step forward by; a clean ST_OK when a packet cannot be
// found or is already open; or ST_OK with a recorded loss when the input stops inside a code.
TEST(Wp6ImportDamage, LoopsAndBrokenGroupsEnd)
{
    // A header whose text holds the header itself, and a comment naming its own packet.
    std::string self_header = wp6_group(0xD6, 0, bytes({3}), {1});
    std::string self_comment = wp6_group(0xD4, 29, "", {1});
    struct Case {
        const char* name;
        std::string file;
        Status want;
        // Set only for inputs that end inside a code. The default lets the other cases leave it
        // out.
        bool cut = false;
    } cases[] = {
        {"header contains itself", wp6_file(Wp6Doc{self_header, {{8, wp6_subdoc("a" + self_header)}}}), ST_TOO_DEEP},
        // A comment met inside a comment opens nothing: its own text ends there.
        {"comment names itself", wp6_file(Wp6Doc{self_comment, {{8, le16(0) + le16(1) + std::string(6, '\0') + self_comment}}}),
         ST_OK},
        {"group of size 0", wp6_file(Wp6Doc{"a" + bytes({0xD4, 1, 0, 0, 0, 0, 0}) + "b", {}}), ST_CORRUPT},
        // The input cut inside a code: the text before it is kept and the cut reported.
        {"group past the end", wp6_file(Wp6Doc{"a" + bytes({0xD4, 1, 0x40, 0}), {}}), ST_OK, true},
        {"fixed function cut off", wp6_file(Wp6Doc{"a" + bytes({0xF0, 1}), {}}), ST_OK, true},
        {"group header cut off", wp6_file(Wp6Doc{"a" + bytes({0xD4, 1}), {}}), ST_OK, true},
        {"packet past the end", wp6_file(Wp6Doc{wp6_group(0xD6, 0, bytes({3}), {7}) + "x", {{8, "\x01"}}}), ST_OK},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(c.file);
        EXPECT_EQ(run.status, c.want) << c.name << "\n" << run.trace;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
        if (!c.cut) continue;
        EXPECT_NE(run.trace.find("TK_TEXT \"a\""), std::string::npos) << c.name << "\n" << run.trace;
        EXPECT_NE(run.trace.find("TK_DOC_BINDING"), std::string::npos) << c.name << ": the document is finished";
        // The cut is reported once, as a loss, while the status stays ST_OK. The assertion also
        // keeps losses[0] from being read when the list is empty.
        ASSERT_EQ(run.result.losses.size(), 1u) << c.name;
        EXPECT_EQ(run.result.losses[0].kind, ST_BAD_FORMAT) << c.name;
    }
}

TEST(Wp6ImportTable, TwoByTwoWithASpan)
{
    // One group for each column, alike except for the width. They must stand between the D4 42
    // group that opens the definition and the D4 43 group that closes it.
    auto column = [](uint16_t width) {
        return wp6_group(0xD4, 44, bytes({0}) + le16(width) + le16(100) + le16(100) + le16(0) + le16(0) +
                                       bytes({0}) + le16(0) + le16(0) + bytes({0}));
    };
    std::string def = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0')) + column(2000) +
                      column(3000) + wp6_group(0xD4, 43, "");
    // A row starting with a cell that spans both columns (item 0x85), then a row of two cells.
    std::string span_row = wp6_group(0xD0, 11, le16(0) + bytes({0x85, 2, 1, 0x85}));
    // As the expected tokens show, 0xC5 starts a new row together with its first cell, 0xC6 starts
    // the next cell in the same row, and 0xBF ends the table, so "after" is body text again.
    std::string body = def + span_row + "wide" + bytes({0xC5}) + "one" + bytes({0xC6}) + "two" + bytes({0xBF}) + "after";
    std::vector<std::string> l = lines_of(body_trace(body));
    std::vector<std::string> names;
    // For a token without fields find returns npos, and substr then takes the whole line.
    for (const std::string& s : l) names.push_back(s.substr(0, s.find(' ')));
    std::vector<std::string> want = {"TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_ROW",
                                     "TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_OFF", "TK_TEXT"};
    // Checking the complete sequence first makes the fixed indexes below valid: l[0] is the
    // definition, l[2] the spanning cell and l[7] the cell with "two".
    ASSERT_EQ(names, want) << join(l);
    EXPECT_NE(l[0].find("column_count=2"), std::string::npos) << l[0];
    // The definition token is sent before any row token, yet it must already hold the number of
    // rows that follow in the body.
    EXPECT_NE(l[0].find("row_count=2"), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("2000,3000"), std::string::npos) << l[0];
    EXPECT_NE(l[2].find("col_span=0x02"), std::string::npos) << l[2];
    // Columns count from 0, so the second cell of the second row is column 1.
    EXPECT_NE(l[7].find("column=1"), std::string::npos) << l[7];
}

}  // namespace

namespace {

TEST(Wp6ImportMerge, CommandsAndTheirArguments)
{
    // A DE group without data. In the cases below an even code opens a command and the next odd
    // code closes it, except for code 4, which stands alone.
    auto de = [](uint8_t sub) { return wp6_group(0xDE, sub, ""); };
    // Worked through for "x;y;z" in command 48, which takes two arguments: the first ';' becomes
    // the separator '~', the second has no further argument to introduce and is dropped, giving
    // "x~yz", and the end group adds the closing '~'. Command 100 changes its token with its
    // surroundings: alone, with content, and inside another command.
    const BodyCase cases[] = {
        {"two arguments, a third loses its ';'", de(48) + "x;y;z" + de(49),
         "TK_MERGE_CMD_32\nTK_TEXT \"x~yz\"\nTK_TEXT \"~\"\n"},
        {"command 66 keeps nothing of its content", "a" + de(66) + "hidden" + de(67) + "b",
         "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"command 100 alone", de(100) + de(101), "TK_MERGE_KEYBOARD\n"},
        {"command 100 with content", de(100) + "q" + de(101), "TK_MERGE_CMD_96\nTK_TEXT \"q\"\nTK_TEXT \"~\"\n"},
        {"command 100 inside another", de(48) + de(100) + "q" + de(101) + de(49),
         "TK_MERGE_CMD_32\nTK_MERGE_PROMPT\nTK_TEXT \"q\"\nTK_TEXT \"~\"\nTK_MERGE_KEYBOARD\nTK_TEXT \"~\"\n"},
        {"single code 4", de(4), "@44\nTK_TEXT \"~\"\n"},
        {"end without a start", "a" + de(49), "TK_TEXT \"a\"\n"},
    };
    for (const BodyCase& c : cases) {
        // "@n" stands for the merge token with sub-code n, whatever name the trace gives it.
        std::vector<std::string> got = lines_of(body_trace(c.body)), want = lines_of(c.want);
        // Equal lengths are asserted first, since the loop reads both lists with the same index.
        ASSERT_EQ(got.size(), want.size()) << c.name << "\n" << join(got);
        for (size_t i = 0; i < got.size(); ++i) {
            if (want[i][0] == '@') {
                EXPECT_NE(got[i].find("MERGE"), std::string::npos) << c.name << ": " << got[i];
                EXPECT_NE(got[i].find(want[i].substr(1)), std::string::npos) << c.name << ": " << got[i];
            } else {
                EXPECT_EQ(got[i], want[i]) << c.name;
            }
        }
    }
}

TEST(Wp6ImportContainer, DocumentInsideACompoundFile)
{
    // Without the tool the test passes with a note on a developer's machine but fails under CI,
    // where the gap would otherwise go unnoticed.
    if (!have_tool("gsf")) {
        if (getenv("CI")) ADD_FAILURE() << "gsf is missing";
        else printf("SKIPPED: gsf is not installed\n");
        return;
    }
    // A large document (regular sectors) and a small one (the mini stream).
    for (const char* name : {"feature_test.wpd", "testWordPerfect_6_61.wpd"}) {
        // The folder is rebuilt for each document, and the copy is named PerfectOffice_MAIN
        // because that is the name the document's stream gets in the compound file.
        std::string dir = scratch6() + "/ole";
        run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + XLAT_CORPUS_DIR + "/wordperfect6/" +
                    name + "' '" + dir + "/PerfectOffice_MAIN'");
        run_command("cd '" + dir + "' && gsf createole ../ole.wpd PerfectOffice_MAIN >/dev/null 2>&1");
        Wp6Run inner = wp6_trace_file(std::string(XLAT_CORPUS_DIR) + "/wordperfect6/" + name);
        Wp6Run outer = wp6_trace_file(scratch6() + "/ole.wpd");
        ASSERT_EQ(outer.status, ST_OK) << name;
        // Comparing with the trace of the bare document, rather than a fixed text, shows that the
        // container makes no difference to the tokens.
        EXPECT_EQ(outer.trace, inner.trace) << name;
        EXPECT_EQ(outer.result.leaked_blocks, 0u);
    }
    // A compound file without the document stream is not a document.
    write_file(scratch6() + "/ole/other", "x");
    // Uses the folder left by the last round of the loop. Only the file "other" is packed,
    // although the document's copy still lies beside it.
    run_command("cd '" + scratch6() + "/ole' && gsf createole ../none.wpd other >/dev/null 2>&1");
    EXPECT_EQ(wp6_trace_file(scratch6() + "/none.wpd").status, ST_BAD_FORMAT);
}

}  // namespace

namespace {

std::string wide16(const std::string& s)
{
    std::string out;
    for (char c : s) out += le16((uint8_t)c);
    return out + le16(0);
}

// A user style packet: one id, the code offset and part lengths, kind 1, its name and description.
std::string style_packet(const std::string& name, const std::string& codes)
{
    std::string head = le16(1) + le16(0) + le16(0);
    // The name starts at 32 because the fixed part is 6 bytes of head, 20 for the code offset and
    // four lengths, and 6 for the kind, a zero word and the description offset. With the name
    // "Head" (10 bytes in wide form) the description is at 42 and, "About" taking 12, the codes
    // are at 54.
    uint32_t desc = 32 + (uint32_t)wide16(name).size();
    uint32_t at = desc + (uint32_t)wide16("About").size();
    return head + le32(at) + le32((uint32_t)codes.size()) + le32(0) + le32(0) + le32(0) + bytes({1, 0}) + le16(0) +
           le16((uint16_t)desc) + wide16(name) + wide16("About") + codes;
}

TEST(Wp6ImportStyles, DefinitionsAndStyleTokensOnlyForAnExportThatTakesThem)
{
    // The DD groups 0 to 3 frame a style: 0 and 1 enclose the codes that start it, then comes the
    // styled text, and 2 and 3 enclose the codes that end it. Each pair becomes TK_STYLE_ON or
    // TK_STYLE_OFF, its codes and TK_STYLE_CODES_END.
    std::string body = wp6_group(0xDD, 0, bytes({0, 0, 255}), {1}) + bytes({0xF2, 12, 0xF2}) +
                       wp6_group(0xDD, 1, "") + "Title" + wp6_group(0xDD, 2, bytes({0, 0, 255}), {1}) +
                       bytes({0xF3, 12, 0xF3}) + wp6_group(0xDD, 3, "");
    std::string file = wp6_file(Wp6Doc{body, {{48, style_packet("Head", bytes({0xF2, 12, 0xF2}))}}});
    Wp6Run with = wp6_trace_bytes(file, DRV_STYLES, true);
    ASSERT_EQ(with.status, ST_OK) << with.trace;
    std::vector<std::string> l = lines_of(with.trace);
    std::vector<std::string> names;
    for (const std::string& s : l) names.push_back(s.substr(0, s.find(' ')));
    // The two TK_DOC_STYLE_DEF tokens enclose the codes from the style packet, and the whole
    // definition has to come before the initial codes.
    std::vector<std::string> want = {"TK_DOC_START", "TK_DOC_STYLE_DEF", "TK_ATTR_ON", "TK_DOC_STYLE_DEF",
                                     "TK_DOC_INITIAL_CODES", "TK_DOC_INITIAL_CODES",
                                     "TK_STYLE_ON", "TK_ATTR_ON", "TK_STYLE_CODES_END", "TK_TEXT", "TK_STYLE_OFF",
                                     "TK_ATTR_OFF", "TK_STYLE_CODES_END", "TK_DOC_BINDING"};
    EXPECT_EQ(names, want) << with.trace;
    EXPECT_NE(with.trace.find("name=\"Head\""), std::string::npos) << with.trace;
    EXPECT_NE(with.trace.find("description=\"About\""), std::string::npos) << with.trace;
    // Without the export's announcement: no definitions and no style tokens, the codes stay.
    Wp6Run without = wp6_trace_bytes(file);
    ASSERT_EQ(without.status, ST_OK);
    // Searching for the bare word covers the definition, the on and off tokens and the
    // end-of-codes token at once.
    EXPECT_EQ(without.trace.find("STYLE"), std::string::npos) << without.trace;
    EXPECT_NE(without.trace.find("TK_TEXT \"Title\""), std::string::npos);
}

}  // namespace

namespace {

TEST(Wp6ImportCharacter, FontsColoursAndLanguage)
{
    // The word 10 is the length in bytes of the five wide characters; the closing zero word that
    // wide16 adds is not counted.
    std::string typeface = std::string(22, '\0') + le16(10) + wide16("Arial");
    // The face group carries a size of its own, 600. The size group after it says 900, and that
    // later value must be the one in the merged token.
    std::string font = wp6_group(0xD4, 26, le16(600) + le16(0) + le16(0), {1});
    std::string size = wp6_group(0xD4, 27, le16(900) + le16(0) + le16(0), {1});
    // The trace lines leave out a value of zero: with 255, 0, 10 there is no green field, and the
    // first TK_BLOCK_PROTECT shows no flags. The repeated D4 38 group gives no token because the
    // state is already the same.
    struct Case {
        const char* name;
        std::string body;
        const char* want;
    } cases[] = {
        {"grey 127 is sent as 128", wp6_group(0xD4, 24, bytes({127, 127, 127, 100})), "TK_FONT_COLOR red=128 green=128 blue=128\n"},
        {"other colours unchanged", wp6_group(0xD4, 24, bytes({255, 0, 10, 100})), "TK_FONT_COLOR red=255 blue=10\n"},
        {"language TR is TK", wp6_group(0xD4, 28, "TR"), "TK_SET_LANGUAGE code=\"TK\"\n"},
        {"block protect only on a change", wp6_group(0xD4, 38, le16(0)) + wp6_group(0xD4, 38, le16(0)) +
                                               wp6_group(0xD4, 39, le16(0)), "TK_BLOCK_PROTECT\nTK_BLOCK_PROTECT flags=0x01\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(body_trace(c.body), c.want) << c.name;
    // A face change followed by a size change gives one font token with both.
    std::vector<std::string> l = lines_of(body_trace(Wp6Doc{font + size + "x", {{85, typeface}}}));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].rfind("TK_FONT_CHANGE ", 0), 0u) << l[0];
    EXPECT_NE(l[0].find(" point_size=900 "), std::string::npos) << l[0];
    EXPECT_NE(l[0].find(" face_name=\"Arial\""), std::string::npos) << l[0];
}

}  // namespace

namespace {

TEST(Wp6ImportDamage, FailingServicesAreReportedWithoutLeaks)
{
    std::string src = std::string(XLAT_CORPUS_DIR) + "/wordperfect6/header_footer.wpd";
    // Twenty values of n, from 1 to 58, for three kinds of fault make sixty runs, which spreads
    // the failures over different stages of the conversion.
    for (uint32_t n = 1; n <= 60; n += 3) {
        for (int kind = 0; kind < 3; ++kind) {
            // A new request for every run, so that only one kind of fault is set at a time.
            ConversionRequest rq = test_request("wordperfect6_import", "token_trace", src, scratch6() + "/f.trace");
            if (kind == 0) rq.faults.fail_allocation = n;
            else if (kind == 1) rq.faults.fail_read = n;
            else rq.faults.fail_write = n;
            ConversionResult r = run_conversion(rq);
            // The status is left open here: however a run ends, it must give back its memory and
            // release nothing wrongly.
            EXPECT_EQ(r.leaked_blocks, 0u) << kind << " " << n;
            EXPECT_EQ(r.bad_releases, 0u) << kind << " " << n;
        }
    }
    ConversionRequest rq = test_request("wordperfect6_import", "token_trace", src, scratch6() + "/f.trace");
    rq.faults.fail_read = 1;
    // Here the outcome itself matters: a failing read has to reach the caller as a failure.
    EXPECT_FALSE(conversion_succeeded(run_conversion(rq).status));
}

}  // namespace

namespace {

// The kind is stored as 0xFFFF, which is -1 as a signed 16-bit value. The group names two packets,
// the style as 1 and the text as 2, and the tokens must combine both.
TEST(Wp6ImportBoxes, TheBoxStyleGivesKindPlaceAndSize)
{
    // Sections: the kind (-1: a table box), the counter, the position: anchored to the paragraph,
    // right of the page's columns, centred down the page, 3600 wide and as high as its content.
    // Each length counts the bytes after it.
    std::string kind = le16(4) + bytes({0, 0}) + le16(0xFFFF);
    std::string counter = le16(1) + bytes({0});
    std::string position = le16(17) + bytes({0, 0, 0x06}) + le16(0) + bytes({0, 0, 0x05}) + le16(0) + bytes({0}) +
                           le16(3600) + bytes({1}) + le16(1200);
    // The total before the sections is summed from their sizes, with each section's own length
    // word included.
    std::string style = le16(0) + le16((uint16_t)(kind.size() + counter.size() + position.size())) + kind + counter + position;
    std::string text = wp6_subdoc("in");
    std::string got = body_trace(Wp6Doc{wp6_group(0xDF, 0, std::string(20, '\0'), {1, 2}), {{65, style}, {8, text}}});
    std::vector<std::string> l = lines_of(got);
    ASSERT_EQ(l.size(), 5u) << got;
    EXPECT_EQ(l[0].rfind("TK_BOX_TABLE ", 0), 0u) << l[0];
    for (const char* field : {"anchor=0x0d", "align=0x25", "width=3600", "height=1200", "contents=0x10"})
        EXPECT_NE(l[0].find(field), std::string::npos) << field << " in " << l[0];
    EXPECT_EQ(l[2], "TK_TEXT \"in\"");
    // Equality, not a prefix: the closing token carries no fields, unlike the opening one.
    EXPECT_EQ(l[4], "TK_BOX_TABLE");
}

TEST(Wp6ImportBoxes, APictureReachesTheExportSideAsAStream)
{
    std::string wpg = wp6_tiny_wpg();
    std::string file = wp6_file(Wp6Doc{"a" + wp6_group(0xDF, 0, std::string(20, '\0'), {1}) + "b",
                                       {{64, le16(1) + le16(2)}, {111, wpg}}});
    // Pictures are sent only to an export that announces DRV_PICTURES. The run at the end of the
    // test uses the same file without it.
    Wp6Run with = wp6_trace_bytes(file, DRV_PICTURES, true);
    ASSERT_EQ(with.status, ST_OK) << with.trace;
    EXPECT_EQ(with.result.leaked_blocks, 0u);
    std::vector<std::string> l = body_lines(with.trace);
    ASSERT_GE(l.size(), 4u) << with.trace;
    EXPECT_EQ(l[1], "TK_DOC_PICTURE stream=" + std::to_string(wpg.size()) + " count=1 format=726") << with.trace;
    // The stream's bytes, as the trace shows them, are the picture.
    std::string got;
    size_t i = 2;
    for (; i < l.size() && l[i].rfind("  | ", 0) == 0; ++i)
        for (size_t k = 4; k + 1 < l[i].size(); k += 2) {
            while (k < l[i].size() && l[i][k] == ' ') ++k;
            // Checked again because skipping spaces may have reached the end of the line, with no
            // full pair left to read.
            if (k + 1 < l[i].size()) got += (char)strtol(l[i].substr(k, 2).c_str(), nullptr, 16);
        }
    EXPECT_EQ(got, wpg);
    ASSERT_LT(i + 1, l.size());
    EXPECT_EQ(l[i].rfind("TK_BOX_FIGURE", 0), 0u) << l[i];
    EXPECT_EQ(l[i + 1], "TK_BOX_FIGURE");
    // A second check with an outside program: the recovered bytes must still draw as a picture
    // with a line in it. As with gsf, a missing tool counts as a failure only under CI.
    if (have_tool("wpg2svg")) {
        write_file(scratch6() + "/pic.wpg", got);
        std::string svg;
        run_command("wpg2svg '" + scratch6() + "/pic.wpg' 2>/dev/null", &svg);
        EXPECT_NE(svg.find("<line"), std::string::npos) << svg;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpg2svg is missing";
    }
    // An export side that takes no pictures gets neither the picture nor an empty box.
    Wp6Run without = wp6_trace_bytes(file);
    ASSERT_EQ(without.status, ST_OK);
    EXPECT_EQ(without.trace.find("PICTURE"), std::string::npos);
    EXPECT_EQ(without.trace.find("TK_BOX_"), std::string::npos);
}

}  // namespace
