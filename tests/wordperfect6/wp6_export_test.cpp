// wp6_export_test.cpp - WordPerfect 6.x export from token scripts: the empty document's bytes, the
// framing of functions and packets, characters and attributes, and round trips through the import.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

struct Written {
    Status status = 0;
    std::string bytes;
    ConversionResult result;
};

Written export_script(const std::string& script, bool no_prefix = false)
{
    std::string in = scratch6() + "/in.script", out = scratch6() + "/out.wpd";
    write_file(in, script);
    remove(out.c_str());
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    rq.no_prefix = no_prefix;
    Written w;
    w.result = run_conversion(rq);
    w.status = status_low(w.result.status);
    w.bytes = read_file(out);
    EXPECT_EQ(w.result.leaked_blocks, 0u);
    return w;
}

uint32_t u32(const std::string& s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint16_t u16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

std::string body_of(const std::string& file) { return file.size() >= 16 ? file.substr(u32(file, 4)) : ""; }

TEST(Wp6Export, EmptyDocumentIsHeaderIndexAndTheDocumentStyle)
{
    Written w = export_script("TK_DOC_START\n");
    ASSERT_EQ(w.status, ST_OK);
    // Header, the index header (count 1, length 14), then packet 1 (the document settings).
    ASSERT_GE(w.bytes.size(), 30u);
    EXPECT_EQ(w.bytes.substr(0, 4), "\xFFWPC");
    EXPECT_EQ(w.bytes.substr(8, 4), bytes({1, 0x0A, 2, 0}));
    EXPECT_EQ(u16(w.bytes, 12), 0);  // the document key is never written
    EXPECT_EQ(u16(w.bytes, 14), 0);
    EXPECT_EQ(u16(w.bytes, 18), 2);  // the index header and the document packet
    EXPECT_EQ(u32(w.bytes, 22), 28u);
    // The body: DD 10 (prefix id 0, '!'), the default justification (full, D3/5 with 1), DD 11.
    std::string dd10 = wp6_group(0xDD, 10, le16(0) + "!", {0}, "", 0x03), dd11 = wp6_group(0xDD, 11, "", {}, "", 3);
    EXPECT_EQ(body_of(w.bytes), dd10 + wp6_group(0xD3, 5, bytes({1})) + dd11);
}

// Printable text of every length across the sixteen- and thirty-two-byte steps goes out as itself
// with spaces as 0x80; a character that is not printable ASCII, at the start, middle or end of a
// run, leaves the printable bytes around it whole.
TEST(Wp6Export, TextRunsOfAnyLengthKeepEveryPrintableByte)
{
    auto hex = [](unsigned char c) {
        static const char* digits = "0123456789abcdef";
        return std::string("\\x") + digits[c >> 4] + digits[c & 15];
    };
    auto document_form = [](const std::string& t) {
        std::string out = t;
        for (char& c : out)
            if (c == ' ') c = '\x80';
        return out;
    };
    std::string whole_script = "TK_DOC_START\n", whole_want, holed_script = "TK_DOC_START\n";
    std::vector<std::string> pieces;
    for (unsigned length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 100u, 255u, 256u, 257u, 300u}) {
        for (int hole = -1; hole < 3; ++hole) {
            unsigned at = hole < 0 ? length + 1 : hole == 0 ? 0 : hole == 1 ? length / 2 : length - 1;
            std::string before, after, quoted;
            for (unsigned i = 0; i < length; ++i) {
                if (i == at) {
                    quoted += hex(0xE9);
                    continue;
                }
                char c = (char)(0x20 + (i * 11 + length + (unsigned)(hole + 1)) % 95);
                (i < at ? before : after).push_back(c);
                quoted += hex((unsigned char)c);
            }
            std::string line = "TK_TEXT \"" + quoted + "\"\nTK_HARD_RETURN\n";
            if (hole < 0) {
                whole_script += line;
                whole_want += document_form(before) + "\xCC";
            } else {
                holed_script += line;
                if (!before.empty()) pieces.push_back(document_form(before));
                if (!after.empty()) pieces.push_back(document_form(after));
            }
        }
    }
    Written whole = export_script(whole_script, true);
    ASSERT_EQ(whole.status, ST_OK);
    EXPECT_EQ(whole.bytes, whole_want);
    Written holed = export_script(holed_script, true);
    ASSERT_EQ(holed.status, ST_OK);
    for (const std::string& p : pieces) EXPECT_NE(holed.bytes.find(p), std::string::npos) << p;
}

TEST(Wp6Export, BareBodyHasNoPrefix)
{
    Written w = export_script("TK_DOC_START\nTK_TEXT \"ab c\"\nTK_HARD_RETURN\n", true);
    ASSERT_EQ(w.status, ST_OK);
    EXPECT_EQ(w.bytes, std::string("ab\x80" "c\xCC", 5));
}

TEST(Wp6Export, CharactersAttributesAndFunctions)
{
    struct Case {
        const char* name;
        const char* script;
        std::string want;
    } cases[] = {
        {"space and letters", "TK_TEXT \"a b\"\n", bytes({'a', 0x80, 'b'})},
        {"set 1 number 35 is byte 1", "TK_EXT_CHAR number=35 set=1\n", bytes({1})},
        {"set 4 number 5", "TK_EXT_CHAR number=5 set=4\n", bytes({0xF0, 5, 4, 0xF0})},
        {"set 11 number 9 is two characters", "TK_EXT_CHAR number=9 set=11\n",
         bytes({0xF0, 8, 11, 0xF0, 0xF0, 61, 11, 0xF0})},
        {"set 2 number 19, the right single quote, is the typographic one", "TK_EXT_CHAR number=19 set=2\n",
         bytes({0xF0, 28, 4, 0xF0})},
        {"attribute 18 becomes 15", "TK_ATTR_ON attr=ATTR_ALL_CAPS\n", bytes({0xF2, 15, 0xF2})},
        {"one off closes nested ons", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_OFF attr=ATTR_BOLD\n",
         bytes({0xF2, 12, 0xF2, 0xF2, 12, 0xF2, 0xF3, 12, 0xF3, 0xF3, 12, 0xF3})},
        {"off without on", "TK_ATTR_OFF attr=ATTR_BOLD\n", bytes({0xF3, 12, 0xF3})},
        {"justification on", "TK_JUSTIFY_ON\n", wp6_group(0xD3, 5, bytes({1}))},
        {"control byte in a text run", "TK_TEXT \"a\\x01\"\n", bytes({'a', 0x80})},
    };
    for (const Case& c : cases) {
        Written w = export_script(std::string("TK_DOC_START\n") + c.script, true);
        EXPECT_EQ(w.status, ST_OK) << c.name;
        EXPECT_EQ(w.bytes, c.want) << c.name;
    }
}

// A text run goes out eight bytes at a time while it holds only printable characters: the result
// must be the one of the same characters given one per token, wherever the others fall.
TEST(Wp6Export, LongTextRunsMatchTheirCharactersOneByOne)
{
    const char* texts[] = {
        "abcdefgh ijklmnop qrstuvwx yz ~!",      // spaces in every word of eight, tilde last
        " leading and trailing spaces   ",
        "0123456\x7f" "89abcdef\x1f" "klmnopqrstuv",  // 0x7F and 0x1F at the ends of a word
        "abcdefg\xe9hijklmn\xa0opqrstuvwxyz!",     // bytes above 0x7F inside and across words
        "\x01" "bcdefghijklmnopq\x7e\x20\x21\x5f\x60\x3f\x40\x41",  // the edges of the range
    };
    auto quoted = [](const std::string& t) {
        std::string q = "\"";
        for (unsigned char c : t) {
            char hex[8];
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') snprintf(hex, sizeof hex, "\\x%02x", c), q += hex;
            else q += (char)c;
        }
        return q + "\"";
    };
    for (const char* t : texts) {
        std::string text = t, whole = "TK_DOC_START\nTK_TEXT " + quoted(text) + "\n", apart = "TK_DOC_START\n";
        for (char c : text) apart += "TK_TEXT " + quoted(std::string(1, c)) + "\n";
        Written a = export_script(whole, true), b = export_script(apart, true);
        EXPECT_EQ(a.status, ST_OK) << text;
        EXPECT_EQ(b.status, ST_OK) << text;
        EXPECT_FALSE(a.bytes.empty()) << text;
        EXPECT_EQ(a.bytes, b.bytes) << text;
    }
    // A run of printable characters only: every space is the space code, the rest as it is.
    Written w = export_script("TK_DOC_START\nTK_TEXT \"The quick brown fox jumps over the lazy dog ~\"\n", true);
    std::string want = "The quick brown fox jumps over the lazy dog ~";
    for (char& c : want)
        if (c == ' ') c = (char)0x80;
    EXPECT_EQ(w.bytes, want);
}

TEST(Wp6Export, PacketOffsetsPointAtTheirData)
{
    Written w = export_script("TK_DOC_START\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head\"\nTK_NOTE_FOOTNOTE\n"
                              "TK_TEXT \"Inner\"\nTK_NOTE_FOOTNOTE\nTK_HF_HEADER_A\nTK_TEXT \"Body\"\n");
    ASSERT_EQ(w.status, ST_OK);
    uint16_t n = u16(w.bytes, 18);
    ASSERT_GE(n, 3);
    uint32_t body = u32(w.bytes, 4);
    for (uint16_t j = 1; j < n; ++j) {
        size_t e = 16 + 14u * j;
        EXPECT_EQ(u16(w.bytes, e + 4), 0) << j;
        uint32_t off = u32(w.bytes, e + 10), len = u32(w.bytes, e + 6);
        EXPECT_GE(off, 16u + 14u * n) << j;
        EXPECT_LE(off + len, body) << j;
        if (w.bytes[e + 1] == 8) {
            EXPECT_EQ(w.bytes.substr(off, 6), le16(1) + le32(10)) << j;
        }
    }
}

TEST(Wp6Export, RoundTripKeepsTheTokens)
{
    const char* script =
        "TK_DOC_START\n"
        "TK_PAGEFMT_LR_MARGINS left=1800 right=2400\n"
        "TK_TEXT \"Plain \"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
        "TK_EXT_CHAR number=30 set=1\nTK_HARD_RETURN\n"
        "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Foot\"\nTK_HF_FOOTER_A\n"
        "TK_TEXT \"x\"\nTK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"note text\"\nTK_NOTE_FOOTNOTE\n"
        "TK_HARD_PAGE\nTK_TEXT \"end\"\n";
    std::string in = scratch6() + "/rt.script", out = scratch6() + "/rt.wpd";
    write_file(in, script);
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    Wp6Run back = wp6_trace_file(out);
    ASSERT_EQ(back.status, ST_OK);
    std::vector<std::string> want = {
        "TK_PAGEFMT_LR_MARGINS left=1800 right=2400",
        "TK_TEXT \"Plain \"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"bold\"", "TK_ATTR_OFF attr=ATTR_BOLD",
        "TK_EXT_CHAR number=30 set=1", "TK_HARD_RETURN",
        // A footer's and a note's text start from the document's margins, not the body's.
        "TK_HF_FOOTER_A occurrence=1 height=200", "TK_PAGEFMT_LR_MARGINS left=1200 right=1200", "TK_TEXT \"Foot\"",
        // The note's number comes from its note-text style: the note keeps its automatic number and
        // its text is the source's, with no space the number display added.
        "TK_HF_FOOTER_A", "TK_TEXT \"x\"", "TK_NOTE_FOOTNOTE", "TK_PAGEFMT_LR_MARGINS left=1200 right=1200",
        "TK_NOTE_NUMBER", "TK_TEXT \"note text\"",
        "TK_NOTE_FOOTNOTE", "TK_HARD_PAGE", "TK_TEXT \"end\""};
    EXPECT_EQ(body_lines(back.trace), want) << back.trace;
}

TEST(Wp6Export, GeneratedTextRoundTrips)
{
    // Each line goes through the export and back through the import unchanged.
    const char* lines[] = {
        "TK_GEN_REFERENCE kind=0x04 target=\"fig\" shown=\"page 12\"",
        "TK_GEN_REFERENCE target=\"t\" shown=\"3\"",
        "TK_DISP_PARANUM level=0x81 text=\"2.1\"",
        "TK_GEN_MARK_BEGIN kind=0x02",
        "TK_GEN_MARK_END kind=0x02",
        "TK_GEN_INDEX_ENTRY heading=\"Cats\" subheading=\"wild\"",
        "TK_GEN_ENDNOTE_PLACE value=0x01",
        "TK_DISP_PAGENUM",
        "TK_DISP_DATE tmpl=\"3 1, 4\"",
        "TK_DISP_DATE tmpl=\"%2/$1/5 8:90\"",
    };
    std::string script = "TK_DOC_START\n";
    for (const char* l : lines) script += std::string(l) + "\nTK_TEXT \"x\"\n";
    Written w = export_script(script);
    ASSERT_EQ(w.status, ST_OK);
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK) << back.trace;
    std::vector<std::string> want;
    for (const char* l : lines) want.push_back(l), want.push_back("TK_TEXT \"x\"");
    EXPECT_EQ(body_lines(back.trace), want) << back.trace;
    // A reader of the format shows the references' and the number's texts.
    if (have_tool("wpd2text")) {
        write_file(scratch6() + "/gen.wpd", w.bytes);
        std::string words;
        run_command("wpd2text '" + scratch6() + "/gen.wpd' 2>&1", &words);
        for (const char* want_word : {"12", "2.1"})
            EXPECT_NE(words.find(want_word), std::string::npos) << want_word << "\n" << words;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpd2text is missing";
    }
}

TEST(Wp6Export, ListDefinitionsAndTheirGeneratedText)
{
    // A table of contents of two levels, a list and an index; the index's generated text never ends.
    const char* script = "TK_DOC_START\nTK_GEN_DEFINE kind=0x01 numbering=#0203\nTK_TEXT \"Intro 1\"\nTK_END_GENERATED\n"
                         "TK_GEN_DEFINE kind=0x20 numbering=#03\nTK_TEXT \"Fig 2\"\nTK_END_GENERATED\n"
                         "TK_GEN_DEFINE kind=0x10 numbering=#01\nTK_TEXT \"x\"\n";
    Written w = export_script(script);
    ASSERT_EQ(w.status, ST_OK);
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_EQ(body_lines(back.trace),
              std::vector<std::string>({"TK_GEN_DEFINE kind=0x01 numbering=#0203", "TK_TEXT \"Intro 1\"", "TK_END_GENERATED",
                                        "TK_GEN_DEFINE kind=0x20 numbering=#03", "TK_TEXT \"Fig 2\"", "TK_END_GENERATED",
                                        "TK_GEN_DEFINE kind=0x10 numbering=#01", "TK_TEXT \"x\""}))
        << back.trace;
    // The confirmations: one D3/8 for each define that its end of generated text confirmed.
    std::string body = body_of(w.bytes), d38 = wp6_group(0xD3, 8, le16(0), {}, "", 1);
    size_t count = 0;
    for (size_t at = body.find(d38); at != std::string::npos; at = body.find(d38, at + 1)) ++count;
    EXPECT_EQ(count, 2u);
}

// A cell that continues a row span keeps its mark (the span byte's bit 7) through the export.
TEST(Wp6Export, RowSpanContinuationRoundTrip)
{
    const char* script =
        "TK_DOC_START\n"
        "TK_DEF_TABLE column_count=2 row_count=2 width=[2000,3000]\n"
        "TK_TABLE_ROW\nTK_TABLE_CELL col_span=0x01 row_span=2\nTK_TEXT \"tall\"\n"
        "TK_TABLE_CELL column=1\nTK_TEXT \"B1\"\n"
        "TK_TABLE_ROW\nTK_TABLE_CELL col_span=0x81 row_span=1\n"
        "TK_TABLE_CELL column=1\nTK_TEXT \"C2 last column\"\n"
        "TK_TABLE_OFF\nTK_TEXT \"after\"\n";
    std::string in = scratch6() + "/rs.script", out = scratch6() + "/rs.wpd";
    write_file(in, script);
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    Wp6Run back = wp6_trace_file(out);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("TK_TABLE_CELL col_span=0x01 row_span=2"), std::string::npos) << back.trace;
    EXPECT_NE(back.trace.find("TK_TABLE_CELL col_span=0x81 row_span=1"), std::string::npos) << back.trace;
    if (have_tool("wpd2text")) {
        std::string text;
        run_command("wpd2text '" + out + "' 2>/dev/null", &text);
        for (const char* w : {"tall", "B1", "C2 last column", "after"}) EXPECT_NE(text.find(w), std::string::npos) << w;
    }
}

// Characters of sets WordPerfect 6 does not have (CJK) are not written as codes no reader shows:
// they become spaces and are reported; Greek and Cyrillic beside them are kept.
TEST(Wp6Export, CharactersWithoutASetAreReported)
{
    struct Case {
        const char* rtf;
        uint32_t lacking;
    } cases[] = {
        {"{\\rtf1\\ansi Kanji: \\u26085?\\u26412?\\u-30050? end\\par}", 3},
        {"{\\rtf1\\ansi Greek \\u945?\\u946? Cyrillic \\u1078? end\\par}", 0},
    };
    for (const Case& c : cases) {
        std::string in = scratch6() + "/cjk.rtf", out = scratch6() + "/cjk.wpd";
        write_file(in, c.rtf);
        ConversionRequest rq = test_request("rtf_import", "wordperfect6_export", in, out);
        ConversionResult r = run_conversion(rq);
        ASSERT_EQ(status_low(r.status), ST_OK) << c.rtf;
        uint32_t lacking = 0;
        for (const ConversionLoss& l : r.losses)
            if (l.kind == ST_CHARS_REPLACED) lacking += l.count;
        EXPECT_EQ(lacking, c.lacking) << c.rtf;
        Wp6Run back = wp6_trace_file(out);
        ASSERT_EQ(back.status, ST_OK);
        EXPECT_NE(back.trace.find("end"), std::string::npos) << back.trace;
        // No character of a set above 14: 0xF0 n s 0xF0 with s > 14 in the body.
        std::string body = read_file(out);
        for (size_t at = body.find('\xF0'); at != std::string::npos && at + 3 < body.size(); at = body.find('\xF0', at + 1)) {
            if (body[at + 3] == '\xF0') {
                EXPECT_LE((uint8_t)body[at + 2], 14) << c.rtf;
            }
        }
    }
}

// Past the packets a file can index, notes keep the body's text: the notes' own texts are left
// out and reported rather than the conversion failing.
TEST(Wp6Export, NotesPastThePacketLimitKeepTheText)
{
    std::string script = "TK_DOC_START\n";
    const unsigned notes = 65100;
    for (unsigned i = 0; i < notes; ++i) script += "TK_TEXT \"w\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\n";
    script += "TK_TEXT \"end\"\n";
    Written w = export_script(script);
    ASSERT_EQ(w.status, ST_OK);
    uint32_t left_out = 0;
    for (const ConversionLoss& l : w.result.losses)
        if (l.kind == ST_LEFT_OUT) left_out += l.count;
    EXPECT_GT(left_out, 0u);
    EXPECT_LT(left_out, 1000u);
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("end\"\n"), std::string::npos);
    size_t kept = 0;
    for (size_t at = back.trace.find("TK_TEXT \"n\""); at != std::string::npos; at = back.trace.find("TK_TEXT \"n\"", at + 1)) ++kept;
    EXPECT_EQ(kept + left_out, notes);
}

TEST(Wp6Export, TableRoundTrip)
{
    const char* script =
        "TK_DOC_START\n"
        "TK_DEF_TABLE column_count=2 row_count=2 width=[2000,3000]\n"
        "TK_TABLE_ROW\nTK_TABLE_CELL col_span=0x02 row_span=1\nTK_TEXT \"wide\"\n"
        "TK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"one\"\nTK_TABLE_CELL column=1\nTK_TEXT \"two\"\n"
        "TK_TABLE_OFF\nTK_TEXT \"after\"\n";
    std::string in = scratch6() + "/tb.script", out = scratch6() + "/tb.wpd";
    write_file(in, script);
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    Wp6Run back = wp6_trace_file(out);
    ASSERT_EQ(back.status, ST_OK);
    std::vector<std::string> names;
    for (const std::string& l : body_lines(back.trace)) names.push_back(l.substr(0, l.find(' ')));
    std::vector<std::string> want = {"TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_ROW",
                                     "TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_OFF", "TK_TEXT"};
    EXPECT_EQ(names, want) << back.trace;
    EXPECT_NE(back.trace.find("width=[2000,3000]"), std::string::npos) << back.trace;
    EXPECT_NE(back.trace.find("col_span=0x02"), std::string::npos) << back.trace;
    if (have_tool("wpd2text")) {
        std::string text;
        run_command("wpd2text '" + out + "' 2>/dev/null", &text);
        for (const char* w : {"wide", "one", "two", "after"}) EXPECT_NE(text.find(w), std::string::npos) << w;
    }
}

TEST(Wp6Export, CellLineKindsRoundTrip)
{
    // Single, double, dashed, dotted, thick and extra thick lines on all four sides of a cell.
    for (unsigned kind = 1; kind <= 6; ++kind) {
        unsigned code = kind | kind << 3 | kind << 8 | kind << 11;
        std::string script = "TK_DOC_START\nTK_DEF_TABLE column_count=1 row_count=1 width=[2000]\n"
                             "TK_TABLE_ROW border_bytes=2 border=[" + std::to_string(code) + "]\nTK_TABLE_CELL\n"
                             "TK_TEXT \"x\"\nTK_TABLE_OFF\n";
        Written w = export_script(script);
        ASSERT_EQ(w.status, ST_OK) << kind;
        Wp6Run back = wp6_trace_bytes(w.bytes);
        ASSERT_EQ(back.status, ST_OK) << kind;
        char want[32];
        snprintf(want, sizeof want, "border=[0x%04x]", code);
        EXPECT_NE(back.trace.find(want), std::string::npos) << "kind " << kind << "\n" << back.trace;
    }
}

}  // namespace

namespace {

std::string wide(const std::string& s)
{
    std::string out;
    for (char c : s) out += le16((uint8_t)c);
    return out + le16(0);
}

// A range entry of the name packet: its length (counting itself), the name, the kind and values.
std::string range(const std::string& name, uint8_t kind, const std::string& values)
{
    std::string body = wide(name) + std::string(1, (char)kind) + values;
    return le16((uint16_t)(body.size() + 2)) + body;
}

TEST(Wp6Export, NamedRangesPassFromImportToExport)
{
    auto column = [](uint16_t width) {
        return wp6_group(0xD4, 44, bytes({0}) + le16(width) + le16(100) + le16(100) + le16(0) + le16(0) +
                                       bytes({0}) + le16(0) + le16(0) + bytes({0}));
    };
    std::string names = le16(0) + le16(2) + wide("Prices") + range("Total", 4, le16(1) + le16(1)) +
                        range("Items", 2, le16(0));
    std::string def = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0'), {0, 0, 0, 1}) +
                      column(2000) + column(3000) + wp6_group(0xD4, 43, "");
    std::string body = def + wp6_group(0xD0, 11, le16(0)) + "a" + bytes({0xC6}) + "b" + bytes({0xC5}) + "c" +
                       bytes({0xC6}) + "d" + bytes({0xBF});
    std::string in = scratch6() + "/named.wpd", out = scratch6() + "/named_out.wpd";
    write_file(in, wp6_file(Wp6Doc{body, {{97, names}}}));
    ConversionRequest rq = test_request("wordperfect6_import", "wordperfect6_export", in, out);
    ConversionResult r = run_conversion(rq);
    ASSERT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string file = read_file(out);
    // The written name packet holds both ranges with their kinds and values.
    std::string want = range("Total", 4, le16(1) + le16(1)) + range("Items", 2, le16(0));
    EXPECT_NE(file.find(le16(2) + wide("Prices")), std::string::npos) << "the count and the table's own name, kept";
    EXPECT_NE(file.find(want), std::string::npos);
    // And read back, the table still converts cell by cell.
    Wp6Run back = wp6_trace_file(out);
    ASSERT_EQ(back.status, ST_OK);
    int cells = 0;
    for (const std::string& l : body_lines(back.trace)) cells += l.rfind("TK_TABLE_CELL", 0) == 0;
    EXPECT_EQ(cells, 4);
}

}  // namespace

namespace {

TEST(Wp6Export, ColumnsRoundTrip)
{
    const char* script =
        "TK_DOC_START\nTK_PAGEFMT_LR_MARGINS left=1200 right=1200\n"
        "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]\nTK_COLUMNS_ON\nTK_TEXT \"left\"\n"
        "TK_COLUMNS_OFF\nTK_TEXT \"after\"\n";
    std::string in = scratch6() + "/col.script", out = scratch6() + "/col.wpd";
    write_file(in, script);
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    Wp6Run back = wp6_trace_file(out);
    ASSERT_EQ(back.status, ST_OK);
    std::vector<std::string> got = body_lines(back.trace);
    ASSERT_EQ(got.size(), 6u) << back.trace;
    EXPECT_EQ(got[0], "TK_PAGEFMT_LR_MARGINS left=1200 right=1200");
    // The import gives the edges from the first column's left edge on; the widths 3600, 600, 3600
    // make the same columns.
    EXPECT_EQ(got[1].find("TK_DEF_COLUMNS count_flags=0x02 edges=["), 0u) << got[1];
    EXPECT_NE(got[1].find("4800,5400,9000]"), std::string::npos) << got[1];
    std::vector<std::string> rest(got.begin() + 2, got.end());
    EXPECT_EQ(rest, std::vector<std::string>({"TK_COLUMNS_ON", "TK_TEXT \"left\"", "TK_COLUMNS_OFF", "TK_TEXT \"after\""}))
        << back.trace;
}

}  // namespace

namespace {

// Every write and allocation that fails is reported, never taken for success; nothing leaks.
// Writes are gathered into blocks: whichever write fails, early, in the body, in a packet or in the
// last block written at the end, the conversion fails; once no write fails the file is the same.
TEST(Wp6Export, EveryFailedWriteIsReturned)
{
    std::string script = "TK_DOC_START\n";
    for (int i = 0; i < 150; ++i) {
        script += "TK_TEXT \"Paragraph " + std::to_string(i) + " of words that fill more than one block of output.\"\n";
        if (i % 50 == 5) script += "TK_NOTE_FOOTNOTE number=0x0001\nTK_NOTE_NUMBER\nTK_TEXT \" a note\"\nTK_NOTE_FOOTNOTE\n";
        script += "TK_HARD_RETURN\n";
    }
    std::string in = scratch6() + "/sweep.script", out = scratch6() + "/sweep.wpd";
    write_file(in, script);
    remove(out.c_str());
    ConversionResult clean = run_conversion(test_request("token_script", "wordperfect6_export", in, out));
    ASSERT_EQ(status_low(clean.status), ST_OK);
    std::string want = read_file(out);
    ASSERT_GT(want.size(), 8192u);
    bool finished = false;
    uint32_t writes = 0;
    for (uint32_t n = 1; n <= 2000 && !finished; ++n) {
        remove(out.c_str());
        ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.leaked_blocks, 0u) << n;
        if (conversion_succeeded(r.status)) {
            // No write failed: the n-th write was never made.
            EXPECT_EQ(read_file(out), want) << n;
            finished = true;
            writes = n - 1;
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(writes, 3u);  // the header, blocks of the body, packets and the index were all failed once
}

TEST(Wp6Export, FailuresAreReported)
{
    std::string src = std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd";
    std::string out = scratch6() + "/fail.wpd";
    int failed = 0;
    for (uint32_t n = 1; n <= 400; n += 7) {
        for (int kind = 0; kind < 3; ++kind) {
            ConversionRequest rq = test_request("wordperfect6_import", "wordperfect6_export", src, out);
            if (kind == 0) rq.faults.fail_write = n;
            else if (kind == 1) rq.faults.fail_allocation = n;
            else rq.faults.fail_read = n;
            ConversionResult r = run_conversion(rq);
            EXPECT_EQ(r.leaked_blocks, 0u) << kind << " " << n;
            EXPECT_EQ(r.bad_releases, 0u) << kind << " " << n;
            if (!conversion_succeeded(r.status)) ++failed;
        }
    }
    EXPECT_GT(failed, 0);
    // The first write failing is always seen.
    ConversionRequest rq = test_request("wordperfect6_import", "wordperfect6_export", src, out);
    rq.faults.fail_write = 1;
    EXPECT_FALSE(conversion_succeeded(run_conversion(rq).status));
}

}  // namespace

namespace {

// A figure with a picture and a text box, through the import and the export and back.
TEST(Wp6ExportBoxes, PicturesAndBoxTextSurviveAndReadersAgree)
{
    std::string wpg = wp6_tiny_wpg();
    std::string text = std::string("Boxed\x80" "words", 11);
    std::string file = wp6_file(Wp6Doc{"a" + wp6_group(0xDF, 0, std::string(20, '\0'), {1}) + "b" +
                                           wp6_group(0xDF, 0, std::string(20, '\0'), {3}) + "c\xCC",
                                       {{64, le16(1) + le16(2)}, {111, wpg}, {8, wp6_subdoc(text)}}});
    std::string in = scratch6() + "/box.wpd", out = scratch6() + "/box6.wpd";
    write_file(in, file);
    ConversionResult r = run_conversion(test_request("wordperfect6_import", "wordperfect6_export", in, out));
    ASSERT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string written = read_file(out);
    // The graphics packet holds the picture as it came, and a reader of the graphics format takes it.
    std::string picture = wp6_packet_data(written, 111);
    EXPECT_EQ(picture, wpg);
    Wp6Run back = wp6_trace_file(out, DRV_PICTURES, true);
    ASSERT_EQ(back.status, ST_OK) << back.trace;
    EXPECT_NE(back.trace.find("TK_DOC_PICTURE stream=" + std::to_string(wpg.size()) + " count=1 format=726"),
              std::string::npos) << back.trace;
    EXPECT_NE(back.trace.find("TK_BOX_FIGURE"), std::string::npos);
    EXPECT_NE(back.trace.find("TK_BOXTEXT rotation=8 char_count=11\nTK_TEXT \"Boxed words\"\nTK_BOXTEXT\nTK_BOX_TEXT"),
              std::string::npos) << back.trace;
    EXPECT_EQ(trace_text(back.trace).find("Boxed"), trace_text(back.trace).rfind("Boxed"));
    if (have_tool("wpg2svg") && have_tool("wpd2text")) {
        write_file(scratch6() + "/box.wpg", picture);
        std::string svg, words;
        run_command("wpg2svg '" + scratch6() + "/box.wpg' 2>/dev/null", &svg);
        EXPECT_NE(svg.find("<line"), std::string::npos) << svg;
        run_command("wpd2text '" + out + "' 2>&1", &words);
        // The text box is anchored to the page (its record's anchor kind 1): the reader shows its
        // text once, where the box stands, and the body's words around it.
        EXPECT_EQ(words_of(words), std::vector<std::string>({"abBoxed", "words", "c"})) << words;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpg2svg or wpd2text is missing";
    }
}

TEST(Wp6ExportBoxes, APictureThatCannotBeConvertedLeavesItsBoxEmptyAndIsReported)
{
    // A WordPerfect Graphics 1.x picture: the engine has no way to WordPerfect Graphics 2.x.
    Written w = export_script("TK_DOC_START\nTK_TEXT \"x\"\nTK_DOC_PICTURE stream=4 count=1 format=725\n  | 01020304\n"
                              "TK_BOX_FIGURE contents=0x80\nTK_BOX_FIGURE\nTK_TEXT \"y\"\nTK_HARD_RETURN\n");
    EXPECT_EQ(w.status, ST_OK);
    ASSERT_EQ(w.result.losses.size(), 1u);
    EXPECT_EQ(w.result.losses[0].kind, ST_OBJECT_FAILED);
    EXPECT_EQ(w.result.losses[0].count, 1u);
    EXPECT_EQ(wp6_packet_data(w.bytes, 111), "");
    EXPECT_NE(w.bytes.find("\xDF\x01"), std::string::npos);  // the box itself stays, empty
    Wp6Run back = wp6_trace_bytes(w.bytes, DRV_PICTURES, true);
    ASSERT_EQ(back.status, ST_OK) << back.trace;
    EXPECT_EQ(body_lines(back.trace), std::vector<std::string>({"TK_TEXT \"x\"", "TK_TEXT \"y\"", "TK_HARD_RETURN"}));
    // A box whose picture never came is reported the same way.
    Written none = export_script("TK_DOC_START\nTK_BOX_FIGURE contents=0x80\nTK_BOX_FIGURE\n");
    EXPECT_EQ(none.status, ST_OK);
    ASSERT_EQ(none.result.losses.size(), 1u);
    EXPECT_EQ(none.result.losses[0].kind, ST_OBJECT_FAILED);
}

}  // namespace

namespace {

TEST(Wp6ExportMerge, CommandsAndTheirParameters)
{
    auto de = [](uint8_t code) { return wp6_group(0xDE, code, "", {}, "", code > 47 ? 1 : 0); };
    struct Case {
        const char* name;
        const char* script;
        std::string body;     // after the document style's pair
        uint16_t packet;      // the merge packet's value
    } cases[] = {
        {"end of field first: a data file", "TK_MERGE_END_FIELD\n", de(10), 4},
        {"a field's name ends at its tilde", "TK_MERGE_FIELD\nTK_TEXT \"name~ x\"\n",
         de(76) + "name" + de(77) + "\x80x", 1},
        {"two parameters, a semicolon between", "TK_MERGE_CMD_32\nTK_TEXT \"a~b~\"\n", de(48) + "a;b" + de(49), 1},
        {"open commands closed at the end, the newest first", "TK_MERGE_FIELD\nTK_MERGE_CMD_32\nTK_TEXT \"q\"\n",
         de(76) + de(48) + "q" + de(49) + de(77), 1},
    };
    std::string dd10 = wp6_group(0xDD, 10, le16(0) + "!", {0}, "", 0x03), dd11 = wp6_group(0xDD, 11, "", {}, "", 3);
    for (const Case& c : cases) {
        Written w = export_script(std::string("TK_DOC_START\n") + c.script);
        ASSERT_EQ(w.status, ST_OK) << c.name;
        EXPECT_EQ(body_of(w.bytes), dd10 + wp6_group(0xD3, 5, bytes({1})) + dd11 + c.body) << c.name;
        std::string packet = wp6_packet_data(w.bytes, 86);
        ASSERT_EQ(packet.size(), 2u) << c.name;
        EXPECT_EQ(u16(packet, 0), c.packet) << c.name;
    }
    // Through the import and back: the command and its parameter text as they were.
    Written w = export_script("TK_DOC_START\nTK_TEXT \"Dear \"\nTK_MERGE_CMD_32\nTK_TEXT \"x~y\"\nTK_TEXT \"~\"\n");
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_EQ(body_lines(back.trace),
              std::vector<std::string>({"TK_TEXT \"Dear \"", "TK_MERGE_CMD_32", "TK_TEXT \"x~y\"", "TK_TEXT \"~\""}))
        << back.trace;
}

}  // namespace

namespace {

struct Packet {
    uint8_t type;
    uint16_t uses;
    std::string data;
};

// The packets of a written file in index order (packet id = position + 1).
std::vector<Packet> packets_of(const std::string& f)
{
    std::vector<Packet> out;
    if (f.size() < 30) return out;
    uint16_t n = u16(f, 18);
    for (uint16_t j = 1; j < n && 16 + 14u * j + 14 <= f.size(); ++j) {
        size_t e = 16 + 14u * j;
        uint32_t len = u32(f, e + 6), off = u32(f, e + 10);
        out.push_back({(uint8_t)f[e + 1], u16(f, e + 2), off + len <= f.size() ? f.substr(off, len) : ""});
    }
    return out;
}

// The body after the document style's pair (and the default justification between its two groups).
std::string after_pair(const std::string& f)
{
    std::string body = body_of(f), justify = wp6_group(0xD3, 5, bytes({1}));
    if (body.size() >= 16 + justify.size() && body.compare(16, justify.size(), justify) == 0) body.erase(16, justify.size());
    return body.size() >= 26 ? body.substr(26) : body;
}

std::string wide_text(const std::string& t)
{
    std::string out;
    for (char c : t) out += le16((uint8_t)c);
    return out + le16(0);
}

std::string dd(uint8_t kind, uint16_t id, uint8_t letter) { return wp6_group(0xDD, kind, le16(0) + (char)letter, {id}, "", 0x02); }
std::string dd_end(uint8_t kind) { return wp6_group(0xDD, kind, "", {}, "", 3); }
const std::string BOLD_ON = bytes({0xF2, 12, 0xF2}), BOLD_OFF = bytes({0xF3, 12, 0xF3});

// The name of a style packet (at +32, 16-bit characters up to a zero).
std::string style_name(const std::string& data)
{
    std::string name;
    for (size_t i = 32; i + 1 < data.size() && u16(data, i); i += 2) name += (char)data[i];
    return name;
}

TEST(Wp6ExportStyles, DefinitionsTokensAndNames)
{
    const char* def = "TK_DOC_STYLE_DEF name=\"Heading\" type=1 description=\"Big\"\nTK_ATTR_ON attr=ATTR_BOLD\n"
                      "TK_DOC_STYLE_PART2\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\n";
    struct Case {
        const char* name;
        std::string script;
        std::string body;                   // after the document style's pair
        std::vector<std::string> names;     // of the style packets, in order
        std::vector<uint16_t> uses;
    } cases[] = {
        {"a defined style: its groups and its token's codes in the body",
         std::string(def) + "TK_DOC_START\nTK_STYLE_ON name=\"Heading\" len=7\nTK_ATTR_ON attr=ATTR_BOLD\n"
                            "TK_STYLE_CODES_END\nTK_TEXT \"T\"\n",
         dd(0, 1, 255) + BOLD_ON + dd_end(1) + "T", {"Heading"}, {2}},
        {"a style first named by its token: a packet of its codes, the groups alone in the body",
         "TK_DOC_START\nTK_STYLE_ON name=\"New\" len=3\nTK_ATTR_ON attr=ATTR_BOLD\nTK_STYLE_CODES_END\nTK_TEXT \"T\"\n",
         dd(0, 1, 255) + dd_end(1) + "T", {"New"}, {2}},
        {"the off of a paired style", std::string(def) +
         "TK_DOC_START\nTK_STYLE_OFF name=\"Heading\" len=7\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_STYLE_CODES_END\n",
         dd(2, 1, 255) + BOLD_OFF + dd_end(3), {"Heading"}, {2}},
        {"names that agree in 12 characters: the second under a generated name",
         "TK_DOC_STYLE_DEF name=\"Chapter head one\" type=1\nTK_DOC_STYLE_DEF\n"
         "TK_DOC_STYLE_DEF name=\"Chapter head two\" type=1\nTK_DOC_STYLE_DEF\nTK_DOC_START\n",
         "", {"Chapter head", "1"}, {1, 1}},
        {"a level style's name", "TK_DOC_STYLE_DEF name=\"\\x7fx2ABC\"\nTK_DOC_STYLE_DEF\nTK_DOC_START\n"
         "TK_STYLE_ON name=\"\\x7fx2ABC\" len=6\nTK_STYLE_CODES_END\n",
         dd(4, 1, 1) + dd_end(5) + dd(6, 1, 1) + dd_end(7), {"ABC[2]"}, {3}},
        {"a token without a style end writes nothing more", "TK_DOC_START\nTK_STYLE_CODES_END\nTK_TEXT \"x\"\n", "x", {}, {}},
    };
    for (const Case& c : cases) {
        Written w = export_script(c.script);
        ASSERT_EQ(w.status, ST_OK) << c.name;
        EXPECT_EQ(after_pair(w.bytes), c.body) << c.name;
        std::vector<std::string> names;
        std::vector<uint16_t> uses;
        for (const Packet& p : packets_of(w.bytes))
            if (p.type == 48) names.push_back(style_name(p.data)), uses.push_back(p.uses);
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(uses, c.uses) << c.name;
    }
}

TEST(Wp6ExportStyles, PacketLayoutAndPartLengths)
{
    Written w = export_script("TK_DOC_STYLE_DEF name=\"H\" type=1 description=\"Big\"\nTK_ATTR_ON attr=ATTR_BOLD\n"
                              "TK_DOC_STYLE_PART2\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\nTK_DOC_START\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> p = packets_of(w.bytes);
    ASSERT_GE(p.size(), 1u);
    const std::string& d = p[0].data;
    ASSERT_EQ(p[0].type, 48);
    // Header, name "H", description "Big", then the codes of the two parts.
    std::string want = le16(1) + le16(0) + le16(4) + le32(32 + 4 + 8) + le32(0) + le32(3) + le32(3) + le32(0) +
                       bytes({2, 0}) + le16(0xFFFF) + le16(36) + wide_text("H") + wide_text("Big") + BOLD_ON + BOLD_OFF;
    EXPECT_EQ(d, want);
}

TEST(Wp6ExportStyles, RoundTripAndReaders)
{
    const char* script =
        "TK_DOC_STYLE_DEF name=\"Heading\" type=1 description=\"Big one\"\nTK_ATTR_ON attr=ATTR_BOLD\n"
        "TK_DOC_STYLE_PART2\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\nTK_DOC_START\nTK_TEXT \"before \"\n"
        "TK_STYLE_ON name=\"Heading\" len=7\nTK_ATTR_ON attr=ATTR_BOLD\nTK_STYLE_CODES_END\nTK_TEXT \"Title words\"\n"
        "TK_STYLE_OFF name=\"Heading\" len=7\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_STYLE_CODES_END\nTK_HARD_RETURN\n"
        "TK_TEXT \"after\"\nTK_HARD_RETURN\n";
    Written w = export_script(script);
    ASSERT_EQ(w.status, ST_OK);
    Wp6Run back = wp6_trace_bytes(w.bytes, DRV_STYLES, true);
    ASSERT_EQ(back.status, ST_OK) << back.trace;
    EXPECT_NE(back.trace.find("TK_DOC_STYLE_DEF name=\"Heading\" type=0x01 description=\"Big one\" number=1"),
              std::string::npos) << back.trace;
    EXPECT_NE(back.trace.find("TK_ATTR_ON attr=ATTR_BOLD\nTK_DOC_STYLE_PART2\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\n"),
              std::string::npos) << back.trace;
    std::vector<std::string> want = {
        "TK_TEXT \"before \"", "TK_STYLE_ON len=7 number=1 name=\"Heading\"", "TK_ATTR_ON attr=ATTR_BOLD",
        "TK_STYLE_CODES_END", "TK_TEXT \"Title words\"", "TK_STYLE_OFF number=1 name=\"Heading\"",
        "TK_ATTR_OFF attr=ATTR_BOLD", "TK_STYLE_CODES_END", "TK_HARD_RETURN", "TK_TEXT \"after\"", "TK_HARD_RETURN"};
    EXPECT_EQ(body_lines(back.trace), want) << back.trace;
    if (have_tool("wpd2text")) {
        write_file(scratch6() + "/styles.wpd", w.bytes);
        std::string words;
        run_command("wpd2text '" + scratch6() + "/styles.wpd' 2>&1", &words);
        EXPECT_EQ(words_of(words), std::vector<std::string>({"before", "Title", "words", "after"})) << words;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpd2text is missing";
    }
}

}  // namespace

namespace {

// The data of a function group read back from its framing: [ids] fixed data.
std::string group_at(const std::string& body, size_t at, uint8_t code, uint8_t sub)
{
    size_t i = body.find(std::string{(char)code, (char)sub}, at);
    if (i == std::string::npos || i + 4 > body.size()) return "";
    return body.substr(i, u16(body, i + 2));
}

TEST(Wp6ExportMarks, DateCodesAndTheDateShown)
{
    std::string in = scratch6() + "/date.script", out = scratch6() + "/date.wpd";
    write_file(in, "TK_DOC_START\nTK_SET_LANGUAGE code=\"TK\"\nTK_TEXT \"On \"\nTK_DISP_DATE tmpl=\"3 1, 4\"\n"
                   "TK_DISP_DATE tmpl=\"%2/$1\"\nTK_HARD_RETURN\n");
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    rq.date = FixedDate{true, 2024, 3, 5, 10, 20};
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    std::string f = read_file(out), body = after_pair(f);
    // The language pair "TR" for "TK", then the month name, day and year codes of set 250.
    std::string fmt = le16('T' | 'R' << 8) + le16(0xFA00 | 8) + le16(' ') + le16(0xFA00 | 4) + le16(',') +
                      le16(' ') + le16(0xFA00 | 16) + le16(0);
    EXPECT_EQ(group_at(body, 0, 0xD4, 34), wp6_group(0xD4, 34, fmt));
    std::string fmt2 = le16('T' | 'R' << 8) + le16(0xFA00 | 13) + le16('/') + le16(0xFA00 | 6) + le16(0);
    EXPECT_EQ(group_at(body, body.find("March"), 0xD4, 34), wp6_group(0xD4, 34, fmt2));
    // One date packet (type 101) for both fields, and the date as the conversion saw it.
    int dates = 0;
    for (const Packet& p : packets_of(f))
        if (p.type == 101) {
            ++dates;
            EXPECT_EQ(p.uses, 2) << "use count";
        }
    EXPECT_EQ(dates, 1);
    EXPECT_NE(body.find("March\x80" "5,\x80" "2024"), std::string::npos);
    EXPECT_NE(body.find("03/\x80" "5"), std::string::npos);
    Wp6Run back = wp6_trace_bytes(f);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("3 1, 4\"\n"), std::string::npos) << back.trace;
    if (have_tool("wpd2text")) {
        std::string words;
        run_command("wpd2text '" + out + "' 2>&1", &words);
        EXPECT_EQ(words_of(words), std::vector<std::string>({"On", "March", "5,", "202403/", "5"})) << words;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpd2text is missing";
    }
}

TEST(Wp6ExportMarks, PacketsOfMarksAndTheirFunctions)
{
    struct Case {
        const char* name;
        const char* script;
        uint8_t type;          // the packet written
        uint16_t uses;
        std::string packet;    // its data
        std::string function;  // the function that names it (packet id 1)
    } cases[] = {
        {"a bookmark's start and end", "TK_MARK_BOOKMARK len=2 flags=2 name=\"bm\"\nTK_MARK_BOOKMARK len=2 flags=4 name=\"bm\"\n",
         9, 2, le16(0xFFFF) + bytes({0x10, 0}) + wide_text("bm"),
         wp6_group(0xD4, 37, "", {1}, "", 0x87) + wp6_group(0xD4, 37, "", {1}, "", 0x86)},
        {"a point bookmark without a name", "TK_MARK_BOOKMARK flags=1\n", 9, 1, le16(0xFFFF) + bytes({0x40, 0}) + le16(0),
         wp6_group(0xD4, 37, "", {1}, "", 0x80)},
        {"a printer command as it is", "TK_MISC_PRINTER_CMD len=2 data=\"AB\"\n", 36, 1, "AB",
         wp6_group(0xD4, 21, bytes({1}), {1})},
        {"a link to a file and its end",
         "TK_DEF_FILE_LINK file_name_length=3 file_name=\"a.x\" cell_range_length=2 cell_range=\"A1\"\nTK_DEF_LINK_END\n", 7, 2,
         wide_text("a.x"),
         wp6_group(0xD4, 58, le16(0) + le16(0) + bytes({1, 2, 2}) + le16(3) + le16('A') + le16('1') + le16(0) + le16(1) +
                                 le16(0) + le16(0) + le16(0x8000), {1}, "", 0x81) +
             wp6_group(0xD4, 59, "", {1}, "", 0x81)},
    };
    for (const Case& c : cases) {
        Written w = export_script(std::string("TK_DOC_START\n") + c.script);
        ASSERT_EQ(w.status, ST_OK) << c.name;
        std::vector<Packet> p = packets_of(w.bytes);
        ASSERT_GE(p.size(), 1u) << c.name;
        EXPECT_EQ(p[0].type, c.type) << c.name;
        EXPECT_EQ(p[0].uses, c.uses) << c.name;
        EXPECT_EQ(p[0].data, c.packet) << c.name;
        EXPECT_EQ(after_pair(w.bytes), c.function) << c.name;
    }
    // A link left open is closed at the end; hidden text inside hidden text is marked once.
    Written open = export_script("TK_DOC_START\nTK_DEF_FILE_LINK file_name_length=1 file_name=\"f\"\nTK_TEXT \"x\"\n");
    std::string body = after_pair(open.bytes);
    std::string end = "x" + wp6_group(0xD4, 59, "", {1}, "", 0x81);
    ASSERT_GE(body.size(), end.size());
    EXPECT_EQ(body.substr(body.size() - end.size()), end);
    Written hidden = export_script("TK_DOC_START\nTK_MARK_HIDDEN value=0\nTK_MARK_HIDDEN value=0\nTK_TEXT \"h\"\n"
                                   "TK_MARK_HIDDEN value=0x80\nTK_MARK_HIDDEN value=0x80\nTK_MARK_HIDDEN value=0x80\n");
    EXPECT_EQ(after_pair(hidden.bytes), wp6_group(0xD4, 66, "", {}, "", 1) + "h" + wp6_group(0xD4, 67, "", {}, "", 1));
}

TEST(Wp6ExportMarks, SummaryAndBookmarksRoundTrip)
{
    Written w = export_script("TK_DOC_SUMMARY title=\"A title\" author=\"Ann Author\" keywords=\"kw1 kw2\"\nTK_DOC_START\n"
                              "TK_MARK_BOOKMARK len=4 flags=2 name=\"mark\"\nTK_TEXT \"inside\"\n"
                              "TK_MARK_BOOKMARK len=4 flags=4 name=\"mark\"\n");
    ASSERT_EQ(w.status, ST_OK);
    // Ten items; an empty one is ten bytes, the title 8 + 512.
    std::string s = wp6_packet_data(w.bytes, 18);
    std::vector<uint16_t> tags, lengths;
    for (size_t i = 0; i + 4 <= s.size() && u16(s, i) >= 8; i += u16(s, i)) tags.push_back(u16(s, i + 2)), lengths.push_back(u16(s, i));
    EXPECT_EQ(tags, std::vector<uint16_t>({39, 14, 17, 18, 5, 48, 46, 2, 26, 1}));
    EXPECT_EQ(lengths, std::vector<uint16_t>({18, 18, 520, 10, 8 + 22, 10, 10, 10, 8 + 16, 10}));
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("author=\"Ann Author\" keywords=\"kw1 kw2\""), std::string::npos) << back.trace;
    EXPECT_EQ(body_lines(back.trace), std::vector<std::string>({"TK_MARK_BOOKMARK len=4 flags=0x02 name=\"mark\"",
                                                                 "TK_TEXT \"inside\"",
                                                                 "TK_MARK_BOOKMARK len=4 flags=0x04 name=\"mark\""}));
    if (have_tool("wpd2raw")) {
        write_file(scratch6() + "/summary.wpd", w.bytes);
        std::string raw;
        run_command("wpd2raw '" + scratch6() + "/summary.wpd' 2>&1", &raw);
        EXPECT_NE(raw.find("meta:initial-creator: Ann Author"), std::string::npos) << raw;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpd2raw is missing";
    }
}

}  // namespace

namespace {

std::vector<Packet> packets_typed(const std::string& f, uint8_t type)
{
    std::vector<Packet> out;
    for (const Packet& p : packets_of(f))
        if (p.type == type) out.push_back(p);
    return out;
}

// The name field of a line, fill or border packet: after the leading word (or the ids) and two lengths.
uint16_t name_field(const std::string& data, size_t ids)
{
    return data.size() >= ids + 10 ? u16(data, ids + 8) : 0xEEEE;
}

const char* SLOTS_WIDER_0 = "TK_DEF_PARA_BORDER border=#1e0064100064100064100064" "4b0064960064" "1000" "10004000" "1000\n";

TEST(Wp6ExportLines, LineFillAndBorderPackets)
{
    // Slot 0 referred to twice unchanged: one packet, named by the slot (0), used twice.
    Written two = export_script("TK_DOC_START\nTK_BOX_HLINE width=9360 height=16\nTK_BOX_HLINE\n"
                                "TK_BOX_HLINE width=9360 height=16\nTK_BOX_HLINE\n");
    ASSERT_EQ(two.status, ST_OK);
    std::vector<Packet> lines = packets_typed(two.bytes, 66);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].uses, 2);
    EXPECT_EQ(name_field(lines[0].data, 0), 0);
    // One line of width 16, solid (pattern index 0, as real files write it), full shade.
    ASSERT_GE(lines[0].data.size(), 19u);
    EXPECT_EQ(lines[0].data.substr(lines[0].data.size() - 19),
              le16(17) + bytes({0}) + le16(16) + bytes({1}) + le16(11) + bytes({0}) + le16(16) + le16(0) +
                  bytes({0, 0, 0, 100, 0, 0}));
    EXPECT_EQ(packets_typed(two.bytes, 69).size(), 1u);
    // A slot changed after its packet was written gets a second packet under the first generated
    // name (a vertical line between columns has it written where it stands).
    Written changed = export_script(std::string("TK_DOC_START\nTK_BOX_VLINE align=0x02\nTK_BOX_VLINE\n") + SLOTS_WIDER_0 +
                                    "TK_BOX_HLINE\nTK_BOX_HLINE\n");
    lines = packets_typed(changed.bytes, 66);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(name_field(lines[1].data, 0), 2);
    EXPECT_EQ(lines[1].data.substr(10, 2), le16('1'));
    EXPECT_EQ(u16(lines[1].data, 15), 30);  // the new width
    // A shade of 25 is the third shade level: shade byte 30, name field -2.
    Written shaded = export_script("TK_DOC_START\nTK_DEF_USERBOX_OPTS shading=25\nTK_BOX_USER contents=0x10\n"
                                   "TK_BOXTEXT\nTK_TEXT \"u\"\nTK_BOXTEXT\nTK_BOX_USER\n");
    ASSERT_EQ(shaded.status, ST_OK);
    std::vector<Packet> fills = packets_typed(shaded.bytes, 67);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(name_field(fills[0].data, 0), 0xFFFE);
    EXPECT_EQ((uint8_t)fills[0].data[16], 30) << "shade byte";
}

TEST(Wp6ExportLines, BoxStylesBordersAndShadows)
{
    // Two figures with unchanged options share one box style; its border is border number 1 of slot 0.
    Written w = export_script("TK_DOC_START\nTK_BOX_FIGURE contents=0x10\nTK_BOX_FIGURE\nTK_BOX_FIGURE contents=0x10\n"
                              "TK_BOX_FIGURE\nTK_DEF_TABLEBOX_OPTS border=0x1515\nTK_BOX_TABLE contents=0x10\nTK_BOX_TABLE\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> styles = packets_typed(w.bytes, 65);
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].uses, 2);
    std::vector<Packet> borders = packets_typed(w.bytes, 68);
    ASSERT_GE(borders.size(), 1u);
    EXPECT_EQ(u16(borders[0].data, 0), 4);              // four sides
    EXPECT_EQ(name_field(borders[0].data, 8), 0xFFFF);  // border number 1
    // Side code 0x1515: light, heavy, light, heavy is a shadow in direction 3 as wide as slot 4.
    const std::string& d = styles[1].data;
    std::string shadow = bytes({3}) + le16(75) + bytes({0, 0, 0, 100});
    EXPECT_NE(d.find(le16(0x8400) + bytes({0x0F, 0x00}) + shadow), std::string::npos);
    // The kinds are told apart by their first section.
    size_t ids = 2 + 2u * u16(d, 0) + 2;
    EXPECT_EQ(d.substr(ids, 6), le16(4) + bytes({0, 0}) + le16((uint16_t)-1));
}

TEST(Wp6ExportBoxes, CaptionsAndBoxNumbersReachTheImport)
{
    Written w = export_script("TK_DOC_START\nTK_TEXT \"Before\"\nTK_BOX_TEXT number=0x40 contents=0x10\n"
                              "TK_MARK_CAPTION\nTK_TEXT \"Caption \"\nTK_BOX_NUMBER\nTK_MARK_CAPTION\n"
                              "TK_BOXTEXT\nTK_TEXT \"Boxed words\"\nTK_BOXTEXT\nTK_BOX_TEXT\nTK_TEXT \"After\"\n");
    ASSERT_EQ(w.status, ST_OK);
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    std::string text = trace_text(back.trace);
    for (const char* word : {"Before", "Boxed words", "Caption 2", "After"})
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << back.trace;
    // A box number set names the kind's counter definition (type 17).
    Written set = export_script("TK_DOC_START\nTK_SET_FIGURE_NUMBER number=4\n");
    std::vector<Packet> counters = packets_typed(set.bytes, 17);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ((uint8_t)counters[0].data[0], 129);
    EXPECT_EQ(after_pair(set.bytes), wp6_group(0xD8, 0, bytes({1, 0}) + le16(5), {1}));
}

}  // namespace

namespace {

TEST(Wp6ExportTables, CellLinesFillsAndColumnWidths)
{
    // Two cells with single lines on all four sides, the second shaded by the table's shading.
    Written w = export_script("TK_DOC_START\nTK_DEF_TABLE column_count=2 shading=25 gutter_left=100 gutter_right=80 "
                              "width=[2000,3000]\nTK_TABLE_ROW height=300 border_bytes=4 border=[32770,2313]\n"
                              "TK_TABLE_CELL\nTK_TEXT \"one\"\nTK_TABLE_CELL column=1 attributes=0x4000\nTK_TEXT \"two\"\n"
                              "TK_TABLE_OFF\nTK_TEXT \"after\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> all = packets_of(w.bytes);
    std::vector<Packet> lines = packets_typed(w.bytes, 66), fills = packets_typed(w.bytes, 67);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].uses, 8);  // written for the first side, then seven more
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].uses, 2);
    uint16_t line = 0, fill = 0, number = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].type == 66) line = (uint16_t)(i + 1);
        if (all[i].type == 67) fill = (uint16_t)(i + 1);
        if (all[i].type == 102) number = (uint16_t)(i + 1);
    }
    ASSERT_NE(number, 0);
    std::string body = after_pair(w.bytes);
    // The definition names the table's number packet first; each column's patch words hold the
    // gutter plus the widest line on that side.
    std::string d42 = group_at(body, 0, 0xD4, 42);
    ASSERT_GE(d42.size(), 8u);
    EXPECT_EQ(u16(d42, 6), number);
    std::string d44 = group_at(body, 0, 0xD4, 44);
    ASSERT_GE(d44.size(), 14u);
    EXPECT_EQ(u16(d44, 10), 116);
    EXPECT_EQ(u16(d44, 12), 96);
    // The first cell starts the row and names its four lines; the second adds the fill.
    std::string attrs = bytes({0x84, 0, 0, 0}) + le16(0) + le16(0) + bytes({0x84});
    std::string first = wp6_group(0xD0, 11, le16(0) + bytes({0x80, 3}) + le16(300) + bytes({0x80}) + attrs,
                                  {line, line, line, line});
    std::string second = wp6_group(0xD0, 10, le16(0) + bytes({0x84, 0, 0, 0}) + le16(0x4000) + le16(0) + bytes({0x84}) +
                                                 bytes({0x86, 0, 0, 0, 25, 255, 255, 255, 100, 0x86}),
                                   {line, line, line, line, fill});
    EXPECT_NE(body.find(first + "one" + second + "two\xBF" "after"), std::string::npos);
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("TK_TEXT \"one\"\nTK_TABLE_CELL column=1 col_span=0x01 row_span=1 attributes=0x4000"),
              std::string::npos)
        << back.trace;
}

}  // namespace

namespace {

// The level characters as 16-bit characters (the record's layout), as Word and RTF imports give them:
// " I." " A." " 1." " a." "(1)" "(a)" " i)" " a)".
TEST(Wp6ExportOutline, WideLevelCharactersGiveTextsAndMethods)
{
    Written w = export_script(
        "TK_DOC_START\nTK_DEF_PARANUM level_chars=[0x0020,0x0049,0x002e,0x0020,0x0041,0x002e,0x0020,0x0031,0x002e,"
        "0x0020,0x0061,0x002e,0x0028,0x0031,0x0029,0x0028,0x0061,0x0029,0x0020,0x0069,0x0029,0x0020,0x0061,0x0029]\n"
        "TK_TEXT \"x\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> outlines = packets_typed(w.bytes, 49);
    ASSERT_EQ(outlines.size(), 1u);
    const std::string& d = outlines[0].data;
    ASSERT_GE(d.size(), 45u);
    EXPECT_EQ(d.substr(21, 8), bytes({4, 2, 0, 1, 0, 1, 3, 1}));
    struct { unsigned level; const char* text; } want[] = {{0, "I."}, {1, "A."}, {2, "1."}, {3, "a."},
                                                           {4, "(1)"}, {5, "(a)"}, {6, "i)"}, {7, "a)"}};
    for (const auto& c : want) {
        std::string t;
        for (const char* q = c.text; *q; ++q) t += le16((uint8_t)*q);
        EXPECT_EQ(d.substr(u16(d, 31 + 2 * c.level), t.size() + 2), t + le16(0)) << c.level;
    }
    Wp6Run back = wp6_trace_bytes(w.bytes);
    EXPECT_NE(back.trace.find("level_chars=[0x0020,0x0049,0x002e,0x0020,0x0041,0x002e"), std::string::npos) << back.trace;
}

TEST(Wp6ExportOutline, NumberingDefinitionsMathAndOutlineMode)
{
    // Levels "1." and "a.", the second continuing nothing: two level texts, methods 0 and 1.
    Written w = export_script("TK_DOC_START\nTK_DEF_PARANUM level_chars=[0x3120,0x202e,0x2e61]\n"
                              "TK_DEF_PARANUM level_chars=[0x3120,0x202e,0x2e61]\nTK_MISC_OUTLINE_ON\nTK_TEXT \"x\"\n"
                              "TK_OUTLINE_OFF\nTK_DEF_MATH column_kinds=#0102\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> outlines = packets_typed(w.bytes, 49);
    ASSERT_EQ(outlines.size(), 1u);  // the second definition is the first again
    const std::string& d = outlines[0].data;
    ASSERT_GE(d.size(), 49u);
    EXPECT_EQ(u16(d, 0), 8);
    EXPECT_EQ((uint8_t)d[18], 0x24);  // no name of its own
    EXPECT_EQ(d.substr(21, 2), bytes({0, 1}));
    uint16_t desc = u16(d, 29);
    uint16_t text1 = u16(d, 31), text2 = u16(d, 33);
    EXPECT_EQ(text1, desc + 2);
    EXPECT_EQ(d.substr(text1, 6), le16('1') + le16('.') + le16(0));
    EXPECT_EQ(d.substr(text2, 6), le16('a') + le16('.') + le16(0));
    // D3/14 for each definition and for outline on and off, the last with its levels cleared.
    std::string body = after_pair(w.bytes);
    size_t n = 0, at = 0, last = 0;
    while ((at = body.find("\xD3\x0E", at)) != std::string::npos) last = at, ++n, at += 2;
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(body.substr(last + 28, 9), bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x24}));
    std::vector<Packet> math = packets_typed(w.bytes, 99);
    ASSERT_EQ(math.size(), 1u);
    EXPECT_EQ(math[0].data.size(), 80u);
    EXPECT_NE(body.find(bytes({0xD3, 16})), std::string::npos);
    EXPECT_EQ(wp6_trace_bytes(w.bytes).status, ST_OK);
}

}  // namespace

namespace {

TEST(Wp6ExportMarks, CommentsAreSubDocumentsNamedByACommentPacket)
{
    // Any non-zero value opens a comment (the 5.x import puts 3); the text stays out of the body.
    Written w = export_script("TK_DOC_START\nTK_TEXT \"a\"\nTK_MISC_COMMENT value=3\nTK_TEXT \"note to self\"\n"
                              "TK_MISC_COMMENT\nTK_TEXT \"b\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> p = packets_of(w.bytes);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].type, 8);
    EXPECT_EQ(p[1].type, 27);
    EXPECT_EQ(p[1].data, le16(1) + le16(1) + std::string(19, '\0'));
    EXPECT_EQ(after_pair(w.bytes), "a" + wp6_group(0xD4, 29, "", {2}, "", 0x80) + "b");
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_EQ(body_lines(back.trace),
              std::vector<std::string>({"TK_TEXT \"a\"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"note to self\"",
                                        "TK_MISC_COMMENT", "TK_TEXT \"b\""}));
}

}  // namespace

namespace {

// The source's initial codes: the initial-codes style holds them, and the body repeats them inside
// its opening style group, where readers take a document's settings from.
TEST(Wp6ExportStyles, InitialCodesGoToTheirStyleAndTheOpeningGroup)
{
    Written w = export_script("TK_DOC_START\nTK_DOC_INITIAL_CODES\nTK_PAGEFMT_LR_MARGINS left=1800 right=1800\n"
                              "TK_DOC_INITIAL_CODES\nTK_TEXT \"x\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::string margins = wp6_group(0xD2, 0, le16(1800)) + wp6_group(0xD2, 1, le16(1800));
    std::vector<Packet> p = packets_of(w.bytes);
    ASSERT_EQ(p.size(), 2u);  // the style, the document settings
    EXPECT_EQ(p[0].type, 48);
    EXPECT_EQ((uint8_t)p[0].data[27], 0x22);
    EXPECT_EQ(u16(p[0].data, 32), 0xA1);
    // Codes that set no justification end with the default one (full).
    std::string codes = margins + wp6_group(0xD3, 5, bytes({1}));
    EXPECT_EQ(p[0].data.substr(p[0].data.size() - codes.size()), codes);
    std::string dd10 = wp6_group(0xDD, 10, le16(0) + "!", {1}, "", 0x03), dd11 = wp6_group(0xDD, 11, "", {}, "", 3);
    EXPECT_EQ(body_of(w.bytes), dd10 + codes + dd11 + "x");
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("TK_DOC_INITIAL_CODES\nTK_PAGEFMT_LR_MARGINS left=1800 right=1800\n"), std::string::npos)
        << back.trace;
    EXPECT_EQ(body_lines(back.trace), std::vector<std::string>({"TK_TEXT \"x\""}));
}

}  // namespace

namespace {

TEST(Wp6ExportMarks, NamedReferencesAuthoritiesAndLineEndCodes)
{
    // Two targets whose names differ only in case share one packet.
    Written t = export_script("TK_DOC_START\nTK_GEN_TARGET len=3 data=\"fig\"\nTK_GEN_TARGET len=3 data=\"FIG\"\n");
    std::vector<Packet> targets = packets_typed(t.bytes, 15);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].uses, 2);
    EXPECT_EQ(after_pair(t.bytes), wp6_group(0xD4, 8, "", {1}, "", 0x80) + wp6_group(0xD4, 8, "", {1}, "", 0x80));
    // A full-form authority entry: its short form and section in a packet that names its text.
    Written a = export_script("TK_DOC_START\nTK_GEN_TOA_ENTRY section=49 short_form=\"Brown\"\nTK_TEXT \"Brown v. Board\"\n"
                              "TK_GEN_TOA_ENTRY\nTK_TEXT \"x\"\n");
    std::vector<Packet> p = packets_of(a.bytes);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0].type, 13);
    EXPECT_EQ(p[0].data, le16(1) + le16(2) + wide_text("Brown") + le16('2') + le16(0));
    EXPECT_EQ(p[1].type, 8);
    EXPECT_EQ(after_pair(a.bytes), wp6_group(0xD4, 7, "", {1}, "", 0x80) + "x");
    Wp6Run back = wp6_trace_bytes(a.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("short_form=\"Brown\"\nTK_TEXT \"Brown v. Board\"\nTK_GEN_TOA_ENTRY\n"), std::string::npos)
        << back.trace;
    // The conditional end of page goes after the next line end; kerning is D4/22.
    Written c = export_script("TK_DOC_START\nTK_MISC_KERNING value=1\nTK_MISC_COND_EOP lines=3\nTK_TEXT \"x\"\n"
                              "TK_HARD_RETURN\n");
    EXPECT_EQ(after_pair(c.bytes), wp6_group(0xD4, 22, bytes({1})) + "x\xCC" + wp6_group(0xD4, 31, bytes({3})));
}

}  // namespace

namespace {

// Brackets the stream leaves open or closes out of order still give a file the import reads whole;
// texts inside texts deeper than five packets are refused with ST_TOO_DEEP, nothing left behind.
TEST(Wp6Export, UnclosedAndMisnestedBracketsStillMakeAReadableFile)
{
    struct Case {
        const char* body;
        Status status;
        bool end_shows;  // the last text is in the document (not in a style or the initial codes)
    } cases[] = {
        {"TK_DEF_DDE_LINK\nTK_NOTE_FOOTNOTE\nTK_TEXT \"in the note\"\n", ST_OK, true},
        {"TK_MISC_COMMENT value=1\nTK_GEN_TOA_ENTRY section=49\nTK_MISC_COMMENT\nTK_GEN_TOA_ENTRY section=32\n", ST_OK, true},
        {"TK_HF_HEADER_A occurrence=1\nTK_BOX_TEXT contents=0x10\nTK_BOXTEXT\nTK_TEXT \"b\"\n", ST_OK, true},
        {"TK_BOX_FIGURE contents=0x10\nTK_BOX_TEXT contents=0x10\nTK_GEN_TOA_ENTRY section=49\nTK_BOX_HLINE\n"
         "TK_NOTE_FOOTNOTE\nTK_DOC_STYLE_DEF\nTK_GEN_TOA_ENTRY section=32\nTK_DOC_STYLE_PART2\n", ST_OK, false},
        {"TK_DOC_INITIAL_CODES\nTK_STYLE_ON name=\"New\" len=3\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\n", ST_OK, false},
        {"TK_DOC_STYLE_DEF name=\"S\" type=1\nTK_BOX_FIGURE contents=0x10\nTK_BOXTEXT\nTK_NOTE_FOOTNOTE\n"
         "TK_GEN_TOA_ENTRY section=49\nTK_DEF_DDE_LINK\n", ST_TOO_DEEP, false},
    };
    for (const Case& c : cases) {
        Written w = export_script(std::string("TK_DOC_START\n") + c.body + "TK_TEXT \"end\"\n");
        ASSERT_EQ(w.status, c.status) << c.body;
        if (c.status != ST_OK) continue;
        // Packets written inside one another all lie between the index and the document area.
        uint16_t n = u16(w.bytes, 18);
        uint32_t area = u32(w.bytes, 4);
        for (uint16_t j = 1; j < n; ++j) {
            size_t e = 16 + 14u * j;
            EXPECT_EQ(u16(w.bytes, e + 4), 0) << c.body;
            EXPECT_GE(u32(w.bytes, e + 10), 16u + 14u * n) << c.body;
            EXPECT_LE(u32(w.bytes, e + 10) + u32(w.bytes, e + 6), area) << c.body;
        }
        Wp6Run back = wp6_trace_bytes(w.bytes);
        EXPECT_EQ(back.status, ST_OK) << c.body;
        if (c.end_shows) {
            EXPECT_NE(trace_text(back.trace).find("end"), std::string::npos) << c.body << back.trace;
        }
    }
}

}  // namespace

namespace {

// Embedded objects: one packet each with the marker and the data; a length past the stream's end
// takes only what the stream holds.
TEST(Wp6ExportObjects, EachObjectIsAPacketHeldToItsStream)
{
    // "ob" with 3 bytes, then "x" claiming 100 bytes of which 2 exist.
    Written w = export_script("TK_DOC_START\nTK_DOC_OBJECT stream=20 count=2\n"
                              "  | 02006f620300000041424301007864000000\n  | 5859\nTK_TEXT \"t\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::vector<Packet> objects = packets_typed(w.bytes, 112);
    ASSERT_EQ(objects.size(), 2u);
    std::string marker = std::string("WPWin 6.0/OLE 1.0 Prefix Information Marker", 43) + std::string(1, '\0') +
                         bytes({2}) + std::string(7, '\0');
    EXPECT_EQ(objects[0].uses, 0);
    EXPECT_EQ(objects[0].data, marker + "ABC");
    EXPECT_EQ(objects[1].data, marker + "XY");
    EXPECT_EQ(after_pair(w.bytes), "t");
}

}  // namespace

namespace {

TEST(Wp6ExportOutline, AParagraphNumberFollowsTheCurrentDefinition)
{
    Written none = export_script("TK_DOC_START\nTK_DISP_PARANUM level=0x80 text=\"1.\"\n");
    EXPECT_EQ(after_pair(none.bytes).substr(0, 2), bytes({0xD4, 50}));
    Written w = export_script("TK_DOC_START\nTK_DEF_PARANUM level_chars=[0x3120,0x202e,0x2e61]\n"
                              "TK_DISP_PARANUM level=0x80 text=\"1.\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::string body = after_pair(w.bytes);
    size_t first = body.find("\xD3\x0E"), second = body.find("\xD3\x0E", first + 2), number = body.find("\xD4\x32");
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(second, number);
    EXPECT_EQ(body.substr(first, second - first), body.substr(second, second - first));
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("TK_DISP_PARANUM level=0x80 text=\"1.\""), std::string::npos) << back.trace;
}

}  // namespace

namespace {

// A hard return inside a style's codes after a level style is held back: a placeholder byte goes
// before each style group, and the next open of a level style turns the latest into the return.
TEST(Wp6ExportStyles, LevelStyleReturnsGoBeforeTheNextLevel)
{
    Written w = export_script("TK_DOC_STYLE_DEF name=\"\\x7fx1H\"\nTK_DOC_STYLE_DEF\nTK_DOC_STYLE_DEF name=\"S\" type=1\n"
                              "TK_DOC_STYLE_DEF\nTK_DOC_START\nTK_STYLE_OPEN name=\"\\x7fx1H\"\nTK_STYLE_CODES_END\n"
                              "TK_TEXT \"a\"\nTK_STYLE_ON name=\"S\" len=1\nTK_HARD_RETURN\nTK_STYLE_CODES_END\n"
                              "TK_STYLE_OPEN name=\"\\x7fx1H\"\nTK_STYLE_CODES_END\nTK_TEXT \"b\"\n");
    ASSERT_EQ(w.status, ST_OK);
    std::string body = after_pair(w.bytes);
    size_t s_group = body.find(std::string("\xDD\x00", 2)), second = body.find(std::string("\xDD\x04", 2), 2);
    ASSERT_NE(s_group, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ((uint8_t)body[s_group - 1], 0) << "an unused placeholder";
    EXPECT_EQ((uint8_t)body[second - 1], 0xCC) << "the held return";
    EXPECT_EQ(wp6_trace_bytes(w.bytes).status, ST_OK);
}

}  // namespace
