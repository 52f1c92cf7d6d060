// jwp_multifile_test.cpp - the multi-file Japanese document end to end through the engine: fixtures
// made by make_jwp.py read as their text and tokens, the writer's three files checked byte by byte
// against the reader's tables, and round trips of text, attributes and page set-up.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "../japanese_test_util.h"
#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/japanese/jwp_multifile/data/";

struct MfRun {
    uint16_t status;
    std::string output;
};

MfRun convert(const std::string& input, const std::string& to, int32_t out_cp = -1, uint16_t export_flags = 0)
{
    jp_test::Options o;
    o.out_code_page = out_cp;
    if (export_flags) o.export_flags = export_flags;
    jp_test::Run r = jp_test::convert("jwp_multifile_import", to, input, o);
    return {r.status, r.output};
}

using jp_test::utf8_of;

// The lines wanted appear in the trace in this order.
void expect_in_order(const std::string& trace, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& w : wanted) {
        size_t found = trace.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing " << w << " after offset " << at << " in\n" << trace;
        at = found + w.size();
    }
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(JwpMultifile, SampleReadsAsItsText)
{
    MfRun text = convert(k_data + "sample.jtx", "plain_text_export", 932);
    ASSERT_EQ(text.status, ST_OK);
    std::string utf8 = utf8_of(text.output);
    for (const char* w : {"日本語の文書です。", "Bold and 下線。", "ｶﾀｶﾅ and ABC", "行間の広い行です。", "x-y strike",
                          "二段組の文章。", "終わり。"})
        EXPECT_NE(utf8.find(w), std::string::npos) << w << " in\n" << utf8;
}

TEST(JwpMultifile, CompanionEntriesLineUpWithTheText)
{
    struct {
        const char* file;
        uint16_t export_flags;
        std::vector<std::string> wanted;
    } cases[] = {
        {"sample.jtx",
         0,
         {// page set-up from the control file, headers from its text fields
          "TK_PAGEFMT_PAGE_SIZE len=73 height=14031 width=9921 paper_type=1 name_length=2 paper_name=\"A4\"",
          "TK_PAGEFMT_LR_MARGINS len=8 left=944 right=944", "TK_PAGEFMT_PAGENUM_POS len=3 position=6",
          "TK_SET_PAGE_NUMBER len=3 number=3", "TK_HF_HEADER_A len=8 occurrence=1\nTK_TAB len=5 kind=0xe0",
          "TK_HF_FOOTER_A len=8 occurrence=1\nTK_TAB len=5 kind=0x60", "TK_DISP_DATE len=64 tmpl=\"%5/%2/%1 7:%9\"",
          // attribute runs at their text positions
          "TK_ATTR_ON len=1 attr=ATTR_BOLD\nTK_TEXT \"Bold\"\nTK_ATTR_OFF len=1 attr=ATTR_BOLD",
          "TK_ATTR_ON len=1 attr=ATTR_UNDERLINE\nTK_EXT_CHAR", "TK_ATTR_OFF len=1 attr=ATTR_UNDERLINE",
          // two lines of the same spacing: one spacing token, reset when a line has none
          "TK_PAGEFMT_LINE_SPACING len=2 spacing=128", "TK_PAGEFMT_LINE_SPACING len=2 spacing=256",
          // a tab of width 12 is two tabs, and moves the later runs by 12
          "TK_TEXT \"Tab\"\nTK_TAB len=5\nTK_TAB len=5\nTK_FONT_COLOR len=3 red=171\nTK_TEXT \"after\"",
          "TK_ATTR_ON len=1 attr=ATTR_STRIKEOUT", "TK_TEXT \"x-y \"",
          "TK_ATTR_OFF len=1 attr=ATTR_STRIKEOUT",
          // layout entries: columns on and off
          "TK_DEF_COLUMNS len=98 count_flags=0x42 edges=[944,4958,4962,8977]\nTK_COLUMNS_ON", "TK_COLUMNS_OFF"}},
        // No attribute records and a name without an extension: text alone.
        {"plain", 0, {"TK_TEXT \"plain \"\nTK_TEXT \"text\"\nTK_HARD_RETURN"}},
        // Custom landscape paper; shifted characters are large; a comment line; a drawing handed
        // over as "DX", its offset and end, then the drawing file from byte 6; a double-height line.
        {"shifted.jtx",
         DRV_PICTURES,
         {"paper_name=\"\\xc0h1\\xc0", " - \\xc0`,\\xc0\\xc0v5\\xc0\" landscape=1", "TK_ATTR_ON len=1 attr=ATTR_LARGE",
          "TK_ATTR_OFF len=1 attr=ATTR_LARGE", "TK_MISC_COMMENT len=1 value=0x01", "TK_HARD_RETURN\nTK_MISC_COMMENT",
          "TK_DEF_FIGURE_OPTS", "TK_DOC_PICTURE", "| 445800000a0044524157444154413031",
          "TK_BOX_FIGURE len=369 number=0x0021 align=0x32 unscaled_width=1889", "TK_ATTR_ON len=1 attr=ATTR_VERY_LARGE", "TK_HARD_RETURN",
          "TK_ATTR_OFF len=1 attr=ATTR_VERY_LARGE"}},
        {"noend.jtx", 0, {"TK_TEXT \"abc\""}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        MfRun r = convert(k_data + c.file, "token_trace", -1, c.export_flags);
        ASSERT_EQ(r.status, ST_OK);
        expect_in_order(r.output, c.wanted);
    }
    MfRun plain = convert(k_data + "plain", "token_trace");
    EXPECT_EQ(plain.output.find("TK_ATTR"), std::string::npos);
    EXPECT_EQ(count_of(convert(k_data + "sample.jtx", "token_trace").output, "spacing=128"), 1u);
}

TEST(JwpMultifile, MissingCompanionsLeaveTheText)
{
    std::string dir = scratch_dir("jwp-alone");
    std::string text;
    ASSERT_EQ(run_command("printf '\\346\\227\\245\\346\\234\\254 alone\\r\\n\\032' | iconv -f UTF-8 -t CP932", &text), 0);
    write_file(dir + "/alone.jtx", text);
    MfRun r = convert(dir + "/alone.jtx", "plain_text_export", 932);
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_NE(utf8_of(r.output).find("日本 alone"), std::string::npos) << r.output;
    // Companions with a lower-case extension beside a lower-case name are found too.
    write_file(dir + "/low.jtx", "plain bold\r\n\x1A");
    write_file(dir + "/low.atr", std::string("\0\0\0\0\x06\x08\0\0\0\x04", 10));
    MfRun low = convert(dir + "/low.jtx", "token_trace");
    EXPECT_NE(low.output.find("TK_ATTR_ON len=1 attr=ATTR_BOLD\nTK_TEXT \"bold\""), std::string::npos) << low.output;
    // A control file too short for its header is not read as one.
    write_file(dir + "/alone.CTL", "V03.01");
    write_file(dir + "/alone.ATR", std::string("\x08\0\0\0", 4));  // a run cut short
    EXPECT_EQ(convert(dir + "/alone.jtx", "plain_text_export", 932).status, ST_OK);
}

}  // namespace

namespace {

// The fuzz driver feeds the text alone; here the companions are damaged instead: bytes changed,
// files cut short. Every conversion ends with a status and leaves nothing behind.
TEST(JwpMultifile, DamagedCompanionsNeverBreakTheReader)
{
    std::string dir = scratch_dir("jwp-damaged");
    std::string text = read_file(k_data + "shifted.jtx"), ctl = read_file(k_data + "shifted.CTL"),
                atr = read_file(k_data + "sample.ATR"), drw = read_file(k_data + "shifted.DRW");
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (int round = 0; round < 150; round++) {
        std::string c = ctl, a = atr, t = text;
        for (int k = 0; k < 1 + (int)(next() % 6); k++) {
            // Counts, table entries and header fields are where damage matters most.
            size_t at = next() % 3 == 0 ? 404 + next() % 40 : next() % c.size();
            c[at] = (char)next();
        }
        for (int k = 0; k < 2; k++) a[next() % a.size()] = (char)next();
        if (next() % 4 == 0) c.resize(next() % c.size());
        if (next() % 4 == 0) a.resize(next() % a.size());
        if (next() % 3 == 0) t[next() % t.size()] = (char)next();
        write_file(dir + "/d.jtx", t);
        write_file(dir + "/d.CTL", c);
        write_file(dir + "/d.ATR", a);
        write_file(dir + "/d.DRW", drw);
        ConversionRequest rq = test_request("jwp_multifile_import", "token_trace", dir + "/d.jtx", dir + "/out");
        rq.export_flags_set = true;
        rq.export_flags = DRV_PICTURES;
        ConversionResult r = run_conversion(rq);
        ASSERT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << "round " << round;
        // A damaged control or attribute file costs layout, never the text: the reading succeeds.
        ASSERT_TRUE(conversion_succeeded(r.status)) << "round " << round << ": " << r.message;
        ASSERT_NE(read_file(dir + "/out").find("TK_DOC_START"), std::string::npos);
    }
}

}  // namespace

namespace {

// A control file with a plain line entry at each of `starts` and `chars` characters per line.
std::string plain_lines_ctl(const std::vector<uint32_t>& starts, uint16_t chars)
{
    std::string c(412, '\0');
    memcpy(&c[0], "V03.01", 6);
    auto put16 = [](std::string& s, size_t at, uint16_t v) { s[at] = (char)v, s[at + 1] = (char)(v >> 8); };
    put16(c, 40, chars);
    put16(c, 404, (uint16_t)starts.size());
    std::string types(starts.size(), '\x01'), flags, positions;
    for (uint32_t p : starts) {
        flags += std::string("\x01\0", 2);
        for (int k = 0; k < 4; k++) positions += (char)(p >> (8 * k));
    }
    return c + types + flags + positions + std::string(1384, '\0');
}

// Text runs as the reader cuts them, character by character: each word with the blanks after it,
// but the blanks before a line end, in pieces of at most 2048 bytes.
std::vector<std::string> expected_runs(const std::string& text)
{
    std::vector<std::string> out;
    std::string run;
    auto flush = [&]() {
        for (size_t at = 0; at < run.size(); at += 2048) out.push_back("TK_TEXT \"" + run.substr(at, 2048) + "\"");
        run.clear();
    };
    size_t blanks = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char b = text[i];
        if (b == ' ') {
            blanks++;
        } else if (b == '\r') {
        } else if (b == '\n') {
            blanks = 0;
            flush();
            out.push_back("TK_HARD_RETURN");
        } else {
            if (blanks) run += std::string(blanks, ' '), flush(), blanks = 0;
            run += b;
        }
    }
    flush();
    return out;
}

// Long plain text, read sixty-four bytes at a time and carried through line ends, line entries,
// full lines and block ends: the runs are those of the byte-by-byte reading.
TEST(JwpMultifile, LongPlainTextKeepsTheRunsOfTheByteWiseReading)
{
    std::string dir = scratch_dir("jwp-long");
    uint32_t seed = 777;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    const char* words[] = {"a", "word", "token,", "x-y", "(margin)", "12345", "header.", "it's"};
    std::string text;
    std::vector<uint32_t> starts{0};
    while (text.size() < 30000) {
        unsigned kind = next() % 40;
        if (kind == 0) {
            text += "\r\n";
            starts.push_back((uint32_t)text.size());
        } else if (kind == 1) {
            text += "  \r\n";  // blanks before a line end are dropped
        } else if (kind == 2 && text.size() > 9000 && text.size() < 12000) {
            text += std::string(2100, 'L') + " ";  // longer than one run
        } else if (kind == 3) {
            text += "\r";  // a carriage return alone changes nothing
        } else {
            text += words[next() % 8];
            text += std::string(1 + next() % 3, ' ');
        }
    }
    text += "\r\n";
    std::vector<std::string> wanted = expected_runs(text);
    for (uint16_t chars : {72, 5, 0}) {
        SCOPED_TRACE(chars);
        write_file(dir + "/long.jtx", text + "\x1A");
        write_file(dir + "/long.CTL", plain_lines_ctl(starts, chars));
        MfRun r = convert(dir + "/long.jtx", "token_trace");
        ASSERT_EQ(r.status, ST_OK);
        std::vector<std::string> got;
        size_t at = r.output.find("TK_TEXT ");
        for (size_t end; at != std::string::npos && at < r.output.size(); at = end + 1) {
            end = r.output.find('\n', at);
            if (end == std::string::npos) end = r.output.size();
            got.push_back(r.output.substr(at, end - at));
        }
        ASSERT_EQ(got.size(), wanted.size());
        for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], wanted[i]) << "run " << i;
    }
}

}  // namespace
