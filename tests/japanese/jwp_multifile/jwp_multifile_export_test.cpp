// jwp_multifile_export_test.cpp - the multi-file writer: its text, attribute runs and control file
// as the reader's tables lay them out, names beside a document without an extension, failed writes,
// and round trips through the reader.
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>

#include "../japanese_test_util.h"
#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/japanese/jwp_multifile/data/";

uint32_t u16(const std::string& s, size_t at) { return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8; }
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }

struct Written {
    std::string text, ctl, atr;
};

Written script_to(const std::string& script, const std::string& name = "out.jtx")
{
    std::string dir = scratch_dir("jwp-export");
    write_file(dir + "/in.txt", script);
    ConversionRequest rq = test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/" + name);
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
    std::string stem = dir + "/" + name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
    return {read_file(dir + "/" + name), read_file(stem + ".CTL"), read_file(stem + ".ATR")};
}

TEST(JwpMultifileExport, FilesLineUpAsTheReaderReadsThem)
{
    std::string para(100, 'a');
    Written w = script_to("TK_TEXT \"x\"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"AB\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
                          "TK_HARD_RETURN\nTK_PAGEFMT_LINE_SPACING spacing=128\nTK_TEXT \"" + para +
                          "\"\nTK_HARD_RETURN\n");
    // A paragraph of 100 characters wraps at 72 columns without a line end of its own.
    EXPECT_EQ(w.text, "xAB\r\n" + para + "\r\n\x1A");
    // Runs: x plain, AB bold, the rest plain; they cover the text bytes.
    ASSERT_EQ(w.atr.size(), 15u);
    EXPECT_EQ(u32(w.atr, 0), 0u);
    EXPECT_EQ((uint8_t)w.atr[4], 1);
    EXPECT_EQ(u32(w.atr, 5), 8u);
    EXPECT_EQ((uint8_t)w.atr[9], 2);
    EXPECT_EQ(u32(w.atr, 10), 0u);
    EXPECT_EQ((uint8_t)w.atr[14], 104);
    // The control file: header template, text length, two line entries (the spaced line and its
    // wrapped second part) with their positions, the fixed block and no layout entries.
    ASSERT_EQ(w.ctl.size(), 412u + 7 * 2 + 1384);
    EXPECT_EQ(w.ctl.substr(0, 6), "V03.01");
    EXPECT_EQ(u16(w.ctl, 14), 107u);
    EXPECT_EQ(u16(w.ctl, 40), 72u);
    EXPECT_EQ(u16(w.ctl, 404), 2u);
    EXPECT_EQ(u16(w.ctl, 406), 0u);
    EXPECT_EQ((uint8_t)w.ctl[412], 1);
    EXPECT_EQ((uint8_t)w.ctl[413], 1);
    EXPECT_EQ(u16(w.ctl, 414), 2u);  // one and a half
    EXPECT_EQ(u16(w.ctl, 416), 2u);
    EXPECT_EQ(u32(w.ctl, 418), 5u);
    EXPECT_EQ(u32(w.ctl, 422), 77u);
    EXPECT_EQ(u16(w.ctl, 412 + 14 + 1080), 0xDDEEu);  // the first fill pattern
}

TEST(JwpMultifileExport, TokensGiveTheirControlFields)
{
    struct {
        const char* what;
        const char* script;
        size_t at;      // offset in the control file
        uint32_t word;  // 16-bit value there
    } cases[] = {
        {"page size", "TK_PAGEFMT_PAGE_SIZE height=14031 width=9921 landscape=1\n", 18, 7},
        {"landscape", "TK_PAGEFMT_PAGE_SIZE height=14031 width=9921 landscape=1\n", 20, 1},
        {"page height in 0.1 mm", "TK_PAGEFMT_PAGE_SIZE height=14031 width=9921\n", 22, 2970},
        {"left margin", "TK_PAGEFMT_LR_MARGINS left=944 right=1889\n", 32, 200},
        {"right margin", "TK_PAGEFMT_LR_MARGINS left=944 right=1889\n", 34, 400},
        {"top margin", "TK_PAGEFMT_TB_MARGINS top=992 bottom=1889\n", 36, 210},
        {"bottom page number", "TK_PAGEFMT_PAGENUM_POS position=6\n", 44, 1},
        {"first page", "TK_SET_PAGE_NUMBER number=7\n", 48, 7},
        {"header A centred", "TK_HF_HEADER_A occurrence=1\nTK_TAB kind=0xe0\nTK_TEXT \"H\"\nTK_HF_HEADER_A\n", 56, 0x402},
        {"header A text", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Hi\"\nTK_HF_HEADER_A\n", 124, 'H' | 'i' << 8},
        {"footer B", "TK_HF_FOOTER_B occurrence=1\nTK_TAB kind=0x60\nTK_HF_FOOTER_B\n", 62, 3},
        {"footer date", "TK_HF_FOOTER_A occurrence=1\nTK_DISP_DATE tmpl=\"%5/%2/%1 7:%9\"\nTK_HF_FOOTER_A\n", 164,
         '%' | 'T' << 8},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Written w = script_to(c.script);
        ASSERT_GT(w.ctl.size(), c.at + 1);
        EXPECT_EQ(u16(w.ctl, c.at), c.word);
    }
    // A header text longer than its field keeps the field's terminating zero.
    Written w = script_to("TK_HF_HEADER_A occurrence=1\nTK_TEXT \"0123456789\"\nTK_TEXT \"0123456789\"\nTK_HF_HEADER_A\n");
    EXPECT_EQ(w.ctl.substr(124, 20), std::string("0123456789012345678") + '\0');
    EXPECT_EQ(w.text, "\x1A");
}

// The format has no tables: a cell after text moves to the next tab stop, a row or the table's end
// ends the line, so that the words of two cells never run together.
TEST(JwpMultifileExport, TableCellsAndRowsKeepTheirWordsApart)
{
    Written w = script_to("TK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"a\"\nTK_TABLE_CELL column=1\nTK_TEXT \"b\"\nTK_TABLE_ROW\n"
                          "TK_TABLE_CELL\nTK_TEXT \"c\"\nTK_TABLE_OFF\nTK_TEXT \"d\"\n");
    EXPECT_EQ(w.text, "a       b\r\nc\r\nd\x1A");
}

// A row's end right after the text wrapped to a new line still parts the words of two cells.
TEST(JwpMultifileExport, ARowEndAfterAWrapKeepsTheWordsApart)
{
    std::string cell(72, 'x');
    Written w = script_to("TK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"" + cell + "\"\nTK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"next\"\n"
                          "TK_TABLE_OFF\nTK_TEXT \"after\"\n");
    EXPECT_EQ(w.text, cell + "\r\nnext\r\nafter\x1A");
}

// The text after an inline comment is on a line of its own record, not inside the comment.
TEST(JwpMultifileExport, TextAfterACommentIsNoPartOfIt)
{
    std::string dir = scratch_dir("jwp-comment");
    write_file(dir + "/in.txt",
               "TK_TEXT \"before the note \"\nTK_MISC_COMMENT value=0x01\nTK_TEXT \"hidden remark\"\nTK_MISC_COMMENT\n"
               "TK_TEXT \" text after the comment that must survive\"\nTK_HARD_RETURN\nTK_TEXT \"next paragraph\"\nTK_HARD_RETURN\n");
    ConversionResult r = run_conversion(test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/out.jtx"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    r = run_conversion(test_request("jwp_multifile_import", "token_trace", dir + "/out.jtx", dir + "/trace.txt"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string t = read_file(dir + "/trace.txt");
    size_t close = t.find("TK_MISC_COMMENT len=1\n");
    size_t after = t.find("TK_TEXT \"after \"");
    ASSERT_NE(after, std::string::npos) << t;
    ASSERT_NE(close, std::string::npos) << t;
    EXPECT_LT(close, after) << t;
    EXPECT_NE(t.find("TK_TEXT \"paragraph\""), std::string::npos) << t;
}

// The control file counts its lines in 16 bits: past 65,535 lines its three tables stop together
// (the count still says how many entries each holds) and the conversion says what it left out.
// The control file holds 65,535 line records. A plain record past them (single spacing, no comment,
// normal height, straight after a line end) tells the reader nothing its line end has not: leaving
// it out loses nothing, and a long plain document converts without a loss (it was reported, so that
// every document of over 65,536 paragraphs ended with status 3). A record that marks its line is
// reported when it cannot be kept.
TEST(JwpMultifileExport, LinesPastTheCountLimitAreReportedWhenTheyMarkSomething)
{
    struct Case {
        const char* name;
        int plain_lines;    // lines of one "a" each
        bool spaced_after;  // then double spacing and four more lines
        unsigned lost;
    };
    const Case cases[] = {
        {"plain", 65540, false, 0},
        {"spaced", 65536, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script;
        for (int i = 0; i < c.plain_lines; ++i) script += "TK_TEXT \"a\"\nTK_HARD_RETURN\n";
        if (c.spaced_after) {
            script += "TK_PAGEFMT_LINE_SPACING spacing=128\n";
            for (int i = 0; i < 4; ++i) script += "TK_TEXT \"a\"\nTK_HARD_RETURN\n";
        }
        std::string dir = scratch_dir("jwp-lines");
        write_file(dir + "/in.txt", script);
        ConversionResult r = run_conversion(test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/out.jtx"));
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        if (c.lost) {
            ASSERT_EQ(r.losses.size(), 1u);
            EXPECT_EQ(r.losses[0].kind, ST_LEFT_OUT);
            EXPECT_EQ(r.losses[0].count, c.lost);
        } else {
            EXPECT_TRUE(r.losses.empty());
        }
        std::string ctl = read_file(dir + "/out.CTL");
        EXPECT_EQ(u16(ctl, 404), 65535u);
        EXPECT_EQ(ctl.size(), 412u + 7u * 65535u + 1384u);
        EXPECT_EQ(read_file(dir + "/out.jtx").size(), 3u * 65540u + 1u);  // every line's text is kept
        // Read back, every line is there with its text.
        ConversionResult back = run_conversion(test_request("jwp_multifile_import", "plain_text_export", dir + "/out.jtx", dir + "/back.txt"));
        ASSERT_TRUE(conversion_succeeded(back.status)) << back.message;
        std::string text = read_file(dir + "/back.txt"), want;
        for (int i = 0; i < 65540; ++i) want += "a\r\n";
        EXPECT_TRUE(text == want) << text.size() << " bytes read back";
    }
}

// What the limit above leaves out without a report: the control file of a document with every kind
// of line record, rebuilt without its plain records that follow a line end, reads as the same tokens.
TEST(JwpMultifileExport, PlainRecordsAfterALineEndChangeNothingTheReaderGives)
{
    std::string long_line(100, 'w');
    Written w = script_to(
        "TK_TEXT \"first\"\nTK_HARD_RETURN\nTK_TEXT \"plain one\"\nTK_HARD_RETURN\nTK_TEXT \"plain two\"\nTK_HARD_RETURN\n"
        "TK_PAGEFMT_LINE_SPACING spacing=128\nTK_TEXT \"" + long_line + "\"\nTK_HARD_RETURN\n"
        "TK_PAGEFMT_LINE_SPACING spacing=256\nTK_TEXT \"single again\"\nTK_HARD_RETURN\n"
        "TK_TEXT \"a \"\nTK_MISC_COMMENT value=0x01\nTK_TEXT \"remark\"\nTK_MISC_COMMENT\nTK_TEXT \" after\"\nTK_HARD_RETURN\n"
        "TK_ATTR_ON attr=ATTR_LARGE\nTK_TEXT \"tall " + long_line + "\"\nTK_ATTR_OFF attr=ATTR_LARGE\nTK_HARD_RETURN\n"
        "TK_TEXT \"plain three\"\nTK_HARD_RETURN\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
        "TK_HARD_RETURN\nTK_TEXT \"last\"\n");
    const std::string& ctl = w.ctl;
    ASSERT_GT(ctl.size(), 412u);
    unsigned n = u16(ctl, 404);
    ASSERT_GE(ctl.size(), 412u + 7u * n);
    std::string types, flags, positions;
    unsigned dropped = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint32_t f = u16(ctl, 412 + n + 2 * i), at = u32(ctl, 412 + 3 * n + 4 * i);
        if ((uint8_t)ctl[412 + i] == 1 && f == 1 && at > 0 && at <= w.text.size() && w.text[at - 1] == '\n') {
            ++dropped;
            continue;
        }
        types += ctl[412 + i];
        flags += ctl.substr(412 + n + 2 * i, 2);
        positions += ctl.substr(412 + 3 * n + 4 * i, 4);
    }
    EXPECT_GE(dropped, 3u);
    EXPECT_LT(dropped, n);  // the records that mark their lines stay
    std::string rebuilt = ctl.substr(0, 412) + types + flags + positions + ctl.substr(412 + 7 * n);
    rebuilt[404] = (char)(n - dropped), rebuilt[405] = (char)((n - dropped) >> 8);
    auto trace_with = [&](const std::string& control) {
        std::string dir = scratch_dir("jwp-plain-records");
        write_file(dir + "/d.jtx", w.text);
        write_file(dir + "/d.CTL", control);
        write_file(dir + "/d.ATR", w.atr);
        ConversionResult r = run_conversion(test_request("jwp_multifile_import", "token_trace", dir + "/d.jtx", dir + "/t"));
        EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
        return read_file(dir + "/t");
    };
    std::string full = trace_with(ctl);
    EXPECT_NE(full.find("spacing=128"), std::string::npos) << full;
    EXPECT_NE(full.find("TK_MISC_COMMENT"), std::string::npos) << full;
    EXPECT_EQ(trace_with(rebuilt), full);
}

// The reader takes the control file's line tables entry by entry, switching between them: with a
// control file of 420 KB (60,000 lines) that costs little beside reading the text without it.
// Reading each entry through the file made the document with its control file over 10 times slower.
TEST(JwpMultifileExport, ReadingManyLinesTakesTimeInStep)
{
    std::string dir = scratch_dir("jwp-flat");
    std::string script;
    for (int i = 0; i < 60000; ++i) script += "TK_TEXT \"line " + std::to_string(i) + "\"\nTK_HARD_RETURN\n";
    write_file(dir + "/d.txt", script);
    ASSERT_TRUE(conversion_succeeded(
        run_conversion(test_request("token_script", "jwp_multifile_export", dir + "/d.txt", dir + "/d.jtx")).status));
    auto best_seconds = [&]() {
        double best = 1e9;
        for (int k = 0; k < 5; ++k) {  // the best of five: a busy machine slows single runs
            auto t0 = std::chrono::steady_clock::now();
            ConversionResult r = run_conversion(test_request("jwp_multifile_import", "plain_text_export", dir + "/d.jtx", dir + "/d.out"));
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
            if (t < best) best = t;
        }
        return best;
    };
    double with_ctl = best_seconds();
    ASSERT_EQ(rename((dir + "/d.CTL").c_str(), (dir + "/d.keep").c_str()), 0);
    double without = best_seconds();
    EXPECT_LT(with_ctl, 4 * without + 0.05) << with_ctl << " s with the control file, " << without << " s without";
}

TEST(JwpMultifileExport, ANameWithoutExtensionGetsOneAppended)
{
    Written w = script_to("TK_TEXT \"abc\"\n", "plain");
    EXPECT_EQ(w.text, "abc\x1A");
    EXPECT_EQ(w.ctl.substr(0, 6), "V03.01");
    EXPECT_EQ(w.atr.size(), 5u);
}

TEST(JwpMultifileExport, AFailedWriteIsReported)
{
    std::string dir = scratch_dir("jwp-fail");
    write_file(dir + "/in.txt", "TK_TEXT \"ABCDEFGH\"\nTK_HARD_RETURN\nTK_TEXT \"IJ\"\n");
    // The first write, one in the middle and the last of those a whole conversion makes.
    ConversionRequest whole = test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/out.jtx");
    ConversionResult all = run_conversion(whole);
    ASSERT_TRUE(conversion_succeeded(all.status));
    ASSERT_GT(all.writes, 2u);
    remove((dir + "/out.jtx").c_str());
    for (uint32_t n : {1u, all.writes / 2, all.writes}) {
        ConversionRequest rq = test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/out.jtx");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << "write " << n;
        EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
        EXPECT_FALSE(file_exists(dir + "/out.jtx"));
    }
}

// Keeps the lines of a trace that carry text, attributes and line ends, with text runs joined;
// header and footer texts are left out.
std::string body(const std::string& trace)
{
    std::string kept, run;
    size_t at = 0;
    bool header = false;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        std::string line = trace.substr(at, end - at);
        at = end == std::string::npos ? trace.size() : end + 1;
        if (line.rfind("TK_HF_", 0) == 0) header = !header;
        if (header) continue;
        if (line.rfind("TK_TEXT \"", 0) == 0) {
            run += line.substr(9, line.size() - 10);
            continue;
        }
        if (line.rfind("TK_EXT_CHAR", 0) == 0 || line.rfind("TK_ATTR", 0) == 0 || line == "TK_HARD_RETURN" ||
            line == "TK_HYPHEN") {
            if (!run.empty()) kept += "text " + run + "\n", run.clear();
            kept += line + "\n";
        }
    }
    if (!run.empty()) kept += "text " + run + "\n";
    return kept;
}

std::string line_with(const std::string& trace, const std::string& start)
{
    size_t at = trace.find(start);
    return at == std::string::npos ? "" : trace.substr(at, trace.find('\n', at) - at);
}

TEST(JwpMultifileExport, RoundTripsKeepTextAttributesAndPageSetUp)
{
    std::string dir = scratch_dir("jwp-roundtrip");
    ConversionRequest rq = test_request("jwp_multifile_import", "jwp_multifile_export", k_data + "sample.jtx", dir + "/rt.jtx");
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    auto trace = [&](const std::string& in) {
        ConversionRequest t = test_request("jwp_multifile_import", "token_trace", in, dir + "/t.trace");
        EXPECT_EQ(status_low(run_conversion(t).status), ST_OK);
        return read_file(dir + "/t.trace");
    };
    std::string before = trace(k_data + "sample.jtx"), after = trace(dir + "/rt.jtx");
    // Text, bold, underline, colour and strikeout come back; the writer writes a tab as blanks.
    std::string b = body(before), a = body(after);
    EXPECT_NE(a.find("TK_ATTR_ON len=1 attr=ATTR_BOLD\ntext Bold\nTK_ATTR_OFF len=1 attr=ATTR_BOLD"), std::string::npos) << a;
    EXPECT_EQ(a.substr(0, a.find("text Tab")), b.substr(0, b.find("text Tab")));
    ASSERT_NE(a.find("after"), std::string::npos);
    EXPECT_EQ(a.substr(a.find("after")), b.substr(b.find("after")));
    for (const char* field : {"TK_PAGEFMT_LR_MARGINS", "TK_PAGEFMT_TB_MARGINS", "TK_PAGEFMT_PAGENUM_POS",
                              "TK_SET_PAGE_NUMBER"})
        EXPECT_EQ(line_with(after, field), line_with(before, field)) << field;
    std::string size_before = line_with(before, "TK_PAGEFMT_PAGE_SIZE"), size_after = line_with(after, "TK_PAGEFMT_PAGE_SIZE");
    EXPECT_EQ(size_after.substr(0, size_after.find(" paper_type")), size_before.substr(0, size_before.find(" paper_type")));

    // Japanese text that iconv wrote in cp932 survives plain text -> multi-file -> plain text.
    std::string text;
    ASSERT_EQ(run_command("printf '\\346\\227\\245\\346\\234\\254\\350\\252\\236 text \\357\\275\\266\\r\\n' | iconv -f UTF-8 -t CP932",
                          &text),
              0);
    write_file(dir + "/in.txt", text);
    ConversionRequest in = test_request("plain_text_import", "jwp_multifile_export", dir + "/in.txt", dir + "/p.jtx");
    in.in_code_page = 932;
    ASSERT_EQ(status_low(run_conversion(in).status), ST_OK);
    std::string utf8;
    ASSERT_EQ(run_command("iconv -f CP932 -t UTF-8 " + dir + "/p.jtx", &utf8), 0);
    EXPECT_EQ(utf8, "日本語 text ｶ\r\n\x1A");
    ConversionRequest out = test_request("jwp_multifile_import", "plain_text_export", dir + "/p.jtx", dir + "/out.txt");
    out.out_code_page = 932;
    ASSERT_EQ(status_low(run_conversion(out).status), ST_OK);
    EXPECT_EQ(read_file(dir + "/out.txt"), text);
}

// A long document's companions are read a part at a time: attribute runs that repeat the bits
// before them, line tables that span many reads of the control file and a spacing mark deep in
// them all come back where the text has them.
TEST(JwpMultifileExport, ALongDocumentKeepsItsMarksWhereTheTextHasThem)
{
    std::string dir = scratch_dir("jwp-long");
    std::string script;
    const int lines = 3000;
    for (int i = 0; i < lines; ++i) {
        if (i == 2500) script += "TK_PAGEFMT_LINE_SPACING spacing=128\n";
        if (i % 50 == 10) script += "TK_ATTR_ON attr=ATTR_BOLD\n";
        script += "TK_TEXT \"line " + std::to_string(i) + " of the long text\"\n";
        if (i % 50 == 10) script += "TK_ATTR_OFF attr=ATTR_BOLD\n";
        script += "TK_HARD_RETURN\n";
    }
    write_file(dir + "/in.txt", script);
    ConversionRequest w = test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/long.jtx");
    ASSERT_EQ(status_low(run_conversion(w).status), ST_OK);
    ASSERT_GT(read_file(dir + "/long.CTL").size(), 412u + 7u * lines);
    ConversionRequest t = test_request("jwp_multifile_import", "token_trace", dir + "/long.jtx", dir + "/t.trace");
    ASSERT_EQ(status_low(run_conversion(t).status), ST_OK);
    std::string trace = read_file(dir + "/t.trace"), text = body(trace);
    size_t bold = 0;
    for (size_t at = text.find("TK_ATTR_ON"); at != std::string::npos; at = text.find("TK_ATTR_ON", at + 1)) bold++;
    EXPECT_EQ(bold, (size_t)lines / 50);
    for (int i = 0; i < lines; ++i) {
        std::string line = "text line " + std::to_string(i) + " of the long text\n";
        if (i % 50 == 10)
            line = "TK_ATTR_ON len=1 attr=ATTR_BOLD\n" + line + "TK_ATTR_OFF len=1 attr=ATTR_BOLD\n";
        ASSERT_NE(text.find(line + "TK_HARD_RETURN\n"), std::string::npos) << line;
    }
    size_t spacing = trace.find("TK_PAGEFMT_LINE_SPACING");
    ASSERT_NE(spacing, std::string::npos);
    EXPECT_LT(trace.find("\"2499 \""), spacing);
    EXPECT_GT(trace.find("\"2500 \""), spacing);
}

// Every allocation and read of a long document's conversion, failed in turn: the writer (whose line
// records fill several blocks) reports the failure, the reader (its control file read a part at a
// time) ends with a status; neither leaves a block or a file behind.
TEST(JwpMultifileExport, FailuresInALongDocumentLeaveNothingBehind)
{
    std::string dir = scratch_dir("jwp-long-faults");
    std::string script;
    for (int i = 0; i < 6000; ++i) script += "TK_TEXT \"line " + std::to_string(i) + "\"\nTK_HARD_RETURN\n";
    write_file(dir + "/in.txt", script);
    ConversionRequest whole = test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/long.jtx");
    ConversionResult all = run_conversion(whole);
    ASSERT_EQ(status_low(all.status), ST_OK);
    ASSERT_GT(all.allocations, 3u);
    for (uint32_t n = 1; n <= all.allocations; ++n) {
        ConversionRequest rq = test_request("token_script", "jwp_multifile_export", dir + "/in.txt", dir + "/f.jtx");
        rq.faults.fail_allocation = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << "allocation " << n;
        EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << "allocation " << n;
    }
    ConversionRequest back = test_request("jwp_multifile_import", "plain_text_export", dir + "/long.jtx", dir + "/b.txt");
    ConversionResult read = run_conversion(back);
    ASSERT_EQ(status_low(read.status), ST_OK);
    for (uint32_t n = 1; n <= read.allocations + read.reads; ++n) {
        ConversionRequest rq = test_request("jwp_multifile_import", "plain_text_export", dir + "/long.jtx", dir + "/b.txt");
        if (n <= read.allocations) rq.faults.fail_allocation = n;
        else rq.faults.fail_read = n - read.allocations;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << "fault " << n;
    }
}

}  // namespace

namespace {

// A header's lines are joined by a blank; what its field cannot hold, and a watermark, are reported.
TEST(JwpMultifileExport, HeaderTextsSayWhatTheirFieldsLeaveOut)
{
    struct {
        const char* what;
        const char* script;
        std::string header_a, footer_a;  // the control file's fields at 124 and 164
        const char* losses;
    } cases[] = {
        {"a header of two lines", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"One\"\nTK_HARD_RETURN\nTK_TEXT \"two\"\nTK_HARD_RETURN\n"
                                  "TK_HF_HEADER_A\nTK_TEXT \"body\"\n",
         std::string("One two\0", 8), std::string(8, '\0'), ""},
        {"a footer past its field", "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"0123456789abcdefghijklm\"\nTK_HF_FOOTER_A\n",
         std::string(8, '\0'), "0123456789abcdefghi", "header and footer characters past the 19 bytes a field holds: 4\n"},
        {"a watermark", "TK_HF_WATERMARK_A occurrence=1\nTK_TEXT \"Draft\"\nTK_HF_WATERMARK_A\nTK_TEXT \"body\"\n",
         std::string(8, '\0'), std::string(8, '\0'), "watermarks (the format has none): 1\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        jp_test::Run r = jp_test::convert_script(c.script, "jwp_multifile_export", {}, "out.jtx");
        ASSERT_EQ(r.status, ST_OK);
        std::string ctl = jp_test::companion(r, "CTL");
        ASSERT_GT(ctl.size(), 412u);
        EXPECT_EQ(ctl.substr(124, c.header_a.size()), c.header_a);
        EXPECT_EQ(ctl.substr(164, c.footer_a.size()), c.footer_a);
        EXPECT_EQ(jp_test::losses_of(r), c.losses);
    }
}

}  // namespace
