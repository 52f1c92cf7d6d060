// wp5_body_test.cpp - WordPerfect 5.x import, body reader: text runs, control and merge codes,
// fixed-length functions, groups and the double-byte edition, as token traces.
#include <gtest/gtest.h>

#include "wp5_test_util.h"

namespace {

// Feeds small hand-built WordPerfect 5.x bodies to the importer and compares the token trace line
// by line. Most tests fill a Wp5Doc, turn it into file bytes with wp5_file and pass them to
// wp5_trace_bytes with a format code; one passes a bare body instead. Groups come from wp5_group,
// given a code, a sub-code and a payload. Besides exact traces for chosen codes, a sweep over byte
// values and group codes checks only which token names come out.
struct BodyCase {
    const char* name;
    std::string body;
    uint16_t format;  // import format code (0 = 5.1)
    std::vector<std::string> expected;  // the trace lines, in order
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A 5.1 footnote: flags, number, n = 0, one word, 9 bytes, then the note text.
std::string footnote(const std::string& text)
{
    // The 15 payload bytes before the text are fixed. The text is read as body code, so it may
    // hold control codes, and the number 1 comes back as number=0x0001 in the trace.
    return wp5_group(0xD6, 0, bytes({0}) + le16(1) + bytes({0}) + le16(0xFFFF) + std::string(9, '\0') + text);
}

std::string dbcs_prefix_encoding(uint16_t encoding)
{
    // Four words, with the encoding in the second one; DoubleByteEdition stores them as packet
    // 768.
    return le16(0) + le16(encoding) + le16(0) + le16(0);
}

TEST(Wp5Body, CodesBecomeTokens)
{
    // Bodies with zero bytes are built with bytes() or le16(), since a plain literal would end at
    // the first zero. Literals are split after some hex escapes, as in "\x0D" "C", because the C
    // would otherwise be read as another hex digit. Fields that are zero do not appear in the
    // expected lines: tab kind 0x00 shows no kind, and the replaced colour shows no blue. In the
    // first case 3000 characters come out as 2048 + 952.
    const BodyCase cases[] = {
        {"text run splits at 2048", repeat('a', 3000), 0,
         {"TK_TEXT \"" + repeat('a', 2048) + "\"", "TK_TEXT \"" + repeat('a', 952) + "\""}},
        {"soft return between runs", "AB\x0D" "C", 0, {"TK_TEXT \"AB\"", "TK_SOFT_RETURN", "TK_TEXT \"C\""}},
        {"5.0 merge field name", bytes({0x06}) + "12\x0Dx^", FMT_WP50, {"TK_MERGE_FIELD", "TK_TEXT \"12 x~\""}},
        {"keyboard command inside a field name", bytes({0x06}) + "a\x03" "b^", FMT_WP50,
         {"TK_MERGE_FIELD", "TK_MERGE_KEYBOARD", "TK_TEXT \"ab~\""}},
        {"merge toggle 0x07", "\x07" "ab\x07", 0, {"TK_MERGE_MACRO", "TK_TEXT \"ab\"", "TK_TEXT \"~\""}},
        {"0xBE is dropped", "a\xBE" "b", 0, {"TK_TEXT \"a\"", "TK_TEXT \"b\""}},
        {"0xC9 skipped whole", "a" + bytes({0xC9, 1, 2, 3, 0xC9}) + "b", 0, {"TK_TEXT \"a\"", "TK_TEXT \"b\""}},
        {"unknown group 0xE5", wp5_group(0xE5, 3, "xyzzyx") + "n", 0,
         {"TK_TEXT \"n\""}},
        {"page end in a footnote", footnote("a\x0C" "b"), 0,
         {"TK_NOTE_FOOTNOTE number=0x0001", "TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_TEXT \"b\"", "TK_NOTE_FOOTNOTE"}},
        {"single-byte functions", "\x81\x8D\xA9", 0, {"TK_JUSTIFY_ON", "TK_NOTE_NUMBER", "TK_HYPHEN"}},
        {"extended character", bytes({0xC0, 0x17, 0x01, 0xC0}), 0, {"TK_EXT_CHAR number=23 set=1"}},
        {"tab in 5.1 positions", bytes({0xC1, 0x40}) + le16(600) + le16(2400) + le16(5) + bytes({0xC1}), 0,
         {"TK_TAB kind=0x40 current=600 target=2400"}},
        {"tab in 5.0 columns", bytes({0xC1, 0x00}) + le16(600) + le16(2400) + le16(5) + bytes({0xC1}), FMT_WP50,
         {"TK_TAB current=600 target=2400"}},
        {"attributes", bytes({0xC3, 12, 0xC3}) + "b" + bytes({0xC4, 12, 0xC4}), 0,
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"print colour replaced", wp5_group(0xD1, 0, bytes({0, 0, 0, 0xAB, 0x40, 0x00})), 0,
         {"TK_FONT_COLOR red=255 green=148"}},
        {"print colour kept", wp5_group(0xD1, 0, bytes({0, 0, 0, 0x12, 0x34, 0x56})), 0,
         {"TK_FONT_COLOR red=18 green=52 blue=86"}},
        {"marker group", wp5_group(0xFE, 1, wp5_group(0xFD, 5, "\x01" "mark")), 0,
         {"TK_MARK_BOOKMARK len=5 flags=0x01 name=\"mark\""}},
        {"code reference bold on", wp5_group(0xD9, 8, bytes({0xC3, 0x0C, 0xC3})), 0,
         {"TK_MISC_CODE_REF high=0xfc low=0x72"}},
        {"code reference ignores the byte after a short code", wp5_group(0xD9, 8, bytes({0x8A, 0x55})), 0,
         {"TK_MISC_CODE_REF high=0xfb low=0x35"}},
        {"code reference margin release", wp5_group(0xD9, 8, bytes({0xC1, 0x80, 0, 0, 0, 0, 0, 0, 0xC1})), 0,
         {"TK_MISC_CODE_REF high=0xfc low=0x39"}},
        {"code reference unknown", wp5_group(0xD9, 8, bytes({0x01, 0x00})) + "z", 0, {"TK_TEXT \"z\""}},
        {"line height automatic", wp5_group(0xD0, 0, le16(0) + le16(0)), 0, {"TK_PAGEFMT_LINE_HEIGHT height=200 auto_height=1"}},
        {"5.0 tab set has no base", wp5_group(0xD0, 4, std::string(100, '\xFF') + le16(1200) + std::string(98, '\0')),
         FMT_WP50, {}},
        {"merge group", wp5_group(0xDE, 'Q', ""), 0, {"TK_MERGE_QUIT"}},
        {"group inside a group runs past it", wp5_group(0xD9, 2, le16(10) + bytes({1}) + "ab" + bytes({0xD0, 1, 0x40, 0})), 0,
         {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"ab\"", "TK_MISC_COMMENT"}},
    };
    for (const BodyCase& c : cases) {
        Wp5Doc doc;
        doc.body = c.body;
        TraceRun run = wp5_trace_bytes(wp5_file(doc), TraceOptions{c.format});
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << run.status;
        std::vector<std::string> lines = trace_lines(run.trace);
        // This trace line is checked for its base alone, so the empty expected list in the table
        // is never compared. The case is picked by its name, and renaming it in the table alone
        // would send it to the exact comparison below.
        if (std::string(c.name) == "5.0 tab set has no base") {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find("base=0xffff"), std::string::npos) << lines[0];
            continue;
        }
        EXPECT_EQ(lines, c.expected) << c.name;
    }
}

// A 5.0 paragraph numbering definition: levels whose first character is '.' are flagged.
TEST(Wp5Body, NumberingOf50)
{
    std::string chars(24, 'x');
    chars[0] = '.';
    // Each level has three characters, so index 6 starts level 2, counting from 0. Levels 0 and 2
    // set bits 0x01 and 0x04, which makes the expected 0x05.
    chars[6] = '.';  // level 2
    Wp5Doc doc;
    // The 24 characters must start at byte 40 of the payload, hence the zero bytes in front.
    doc.body = wp5_group(0xD2, 2, std::string(40, '\0') + chars + std::string(16, '\0'));
    std::vector<std::string> lines = trace_lines(wp5_trace_bytes(wp5_file(doc), TraceOptions{FMT_WP50}).trace);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("level_flags=0x05"), std::string::npos) << lines[0];
}

// A body without prefix: a font change takes its face name from the group that follows it.
TEST(Wp5Body, BodyWithoutPrefix)
{
    std::string font = bytes({0});
    for (int i = 0; i < 7; ++i) font += le16(0);
    // The payload is 31 bytes long, and the word 600 at offset 28 is what the trace must show as
    // point_size.
    font += bytes({0, 0, 0, 0}) + le16(0) + bytes({0, 0, 0, 0, 0}) + le16(0) + le16(600) + bytes({0});
    // The name group must come straight after the font change. It gives no line of its own, so the
    // four pieces of the body make three trace lines.
    std::string body = "a" + wp5_group(0xD1, 1, font) + wp5_group(0xFD, 2, "Courier") + "b";
    TraceRun run = wp5_trace_bytes(body, TraceOptions{FMT_WP5_BODY});
    EXPECT_TRUE(conversion_succeeded(run.status)) << run.status;
    std::vector<std::string> lines = trace_lines(run.trace);
    ASSERT_EQ(lines.size(), 3u) << run.trace;
    EXPECT_EQ(lines[0], "TK_TEXT \"a\"");
    EXPECT_NE(lines[1].find("point_size=600"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("face_name=\"Courier\""), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "TK_TEXT \"b\"");
}

TEST(Wp5Body, DoubleByteEdition)
{
    // The same pair 0x22 0x21 gives set 11 under encoding 128 and set 130 under 130, so the result
    // depends on the packet as well as the bytes. The third case shows that bytes in this edition
    // can also end up as plain text.
    struct {
        uint16_t encoding;
        std::string body;
        std::vector<std::string> expected;
    } cases[] = {
        {128, bytes({0x22, 0x21}), {"TK_EXT_CHAR set=11"}},
        {128, bytes({0x24, 0x22}), {"TK_EXT_CHAR number=95 set=36"}},
        {128, bytes({0x21, 0x41, 0x20}), {"TK_TEXT \"A \""}},
        {129, bytes({0x23, 0x22}), {"TK_EXT_CHAR number=95 set=83"}},
        {130, bytes({0x22, 0x21}), {"TK_EXT_CHAR set=130"}},
    };
    for (auto& c : cases) {
        Wp5Doc doc;
        doc.file_type = 0x3A;
        // The body alone does not tell the encodings apart; this packet is what carries the choice
        // to the importer.
        doc.packets.push_back({768, dbcs_prefix_encoding(c.encoding)});
        doc.body = c.body;
        TraceRun run = wp5_trace_bytes(wp5_file(doc), TraceOptions{FMT_WP51_DBCS});
        EXPECT_TRUE(conversion_succeeded(run.status)) << run.status;
        EXPECT_EQ(trace_lines(run.trace), c.expected) << c.encoding;
    }
}

// Whatever the bytes, the import puts only codes of the token table that receivers take: no byte
// 32..127 as a code (the Word writers refuse those), no 14, nothing the trace cannot name. Every
// byte value is tried as a code at the top and inside a note, and every group code with every
// sub-code up to 24, in each flavour.
TEST(Wp5Body, EveryByteGivesOnlyTokenCodes)
{
    std::string codes, groups;
    // The sixteen x bytes give a code that takes parameters something to read before the next
    // value is tried.
    for (int b = 0; b < 0xD0; ++b) codes += "a" + bytes({b}) + std::string(16, 'x');
    codes += bytes({0x7F, 0x7F}) + "x";
    // 48 codes with 25 sub-codes and two payloads make 2400 groups. The counter is an int because
    // a uint8_t could never exceed 0xFF and the loop would not end.
    for (int b = 0xD0; b <= 0xFF; ++b)
        for (int sub = 0; sub <= 24; ++sub) {
            groups += wp5_group((uint8_t)b, (uint8_t)sub, std::string(40, '\0'));
            // Same 40-byte length as the zero payload, but with 0x7F bytes and letters, so that a
            // payload taken for text or codes would show in the names checked below.
            groups += wp5_group((uint8_t)b, (uint8_t)sub, std::string(20, '\x7F') + std::string(20, 'x'));
        }
    struct Flavour {
        uint16_t format;
        uint8_t file_type;
    };
    for (Flavour f : {Flavour{0, 0x0A}, Flavour{FMT_WP50, 0x0A}, Flavour{FMT_WP51_DBCS, 0x3A}}) {
        for (const std::string* body : {&codes, &groups}) {
            for (bool in_note : {false, true}) {
                Wp5Doc doc;
                doc.file_type = f.file_type;
                // The 5.0 flavour needs the minor version in the file to agree with the format
                // code.
                if (f.format == FMT_WP50) doc.minor = 0;
                doc.body = in_note ? footnote(*body) : *body;
                TraceOptions options{f.format, true, DRV_PICTURES | DRV_STYLES | DRV_OBJECTS};
                TraceRun run = wp5_trace_bytes(wp5_file(doc), options);
                ASSERT_TRUE(conversion_succeeded(run.status)) << f.format << " " << status_name(run.status);
                size_t n = 0;
                for (const std::string& line : trace_lines(run.trace)) {
                    // The name ends at the first space; a line without fields has none, and substr
                    // then takes it whole.
                    std::string name = line.substr(0, line.find(' '));
                    EXPECT_TRUE(name.compare(0, 3, "TK_") == 0 && name != "TK_RESERVED_7F" && name != "TK_CTRL_0E")
                        << "format " << f.format << (in_note ? ", in a note" : "") << ": " << line.substr(0, 80);
                    ++n;
                }
                // Guards against a hollow pass: an import that stopped early would leave few names
                // to check, or none.
                EXPECT_GT(n, 100u);
            }
        }
    }
}

// An overlay is wrapped in parentheses unless the export side writes double-byte text itself.
TEST(Wp5Body, DoubleByteOverlay)
{
    Wp5Doc doc;
    doc.file_type = 0x3A;
    // The text follows 16 zero bytes. The escape ends at 0x21, since x is not a hex digit, so the
    // two bytes are '!' and 'x'.
    doc.body = wp5_group(0xE0, 1, std::string(16, '\0') + "\x21x");
    std::string file = wp5_file(doc);
    TraceOptions plain{FMT_WP51_DBCS, true, 0};
    EXPECT_EQ(trace_lines(wp5_trace_bytes(file, plain).trace),
              (std::vector<std::string>{"TK_DBCS_OVERLAY", "TK_TEXT \"(\"", "TK_TEXT \"!x\"", "TK_TEXT \")\"",
                                        "TK_DBCS_OVERLAY"}));
    // Same file bytes as above with only the driver flag changed, so the missing parentheses can
    // come from nothing but DRV_DBCS.
    TraceOptions dbcs{FMT_WP51_DBCS, true, DRV_DBCS};
    EXPECT_EQ(trace_lines(wp5_trace_bytes(file, dbcs).trace),
              (std::vector<std::string>{"TK_DBCS_OVERLAY", "TK_TEXT \"!x\"", "TK_DBCS_OVERLAY"}));
}

}  // namespace
