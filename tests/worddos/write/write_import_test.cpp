// write_import_test.cpp - Windows Write import: real Write documents keep wps2text's words through
// RTF; the font table, a bitmap picture paragraph, double-byte text and running heads give their
// tokens; damaged files end cleanly.
#include <gtest/gtest.h>

#include <sstream>

#include "token_records_doc.h"
#include "wd_test_util.h"

namespace {

// Runs in two passes: both documents become RTF first, one LibreOffice call turns them all into
// HTML, and the second loop compares words. The loops share nothing but the file names, so both
// must build the same base name.
TEST(WriteImport, RealDocumentsKeepTheirWordsThroughRtf)
{
    WD_REQUIRE_TOOL("wps2text");
    WD_REQUIRE_TOOL("soffice");
    std::string dir = wd_scratch() + "/write-samples";
    run_command("mkdir -p '" + dir + "'");
    const char* names[] = {"README_write3.wri", "testWindowsWrite.wri"};
    std::vector<std::string> rtfs;
    for (const char* n : names) {
        // Cuts at the last dot, so "README_write3.wri" gives "README_write3", used for the .rtf
        // here and the .html below.
        std::string base = std::string(n).substr(0, std::string(n).rfind('.'));
        WdRun run = wd_convert("write_import", "rtf_export", wd_corpus("write", n), dir + "/" + base + ".rtf");
        // A conversion that reports losses can still count as succeeded, as the cut-file test
        // below shows, so this asks conversion_succeeded instead of comparing the status with 0.
        EXPECT_TRUE(conversion_succeeded(run.result.status)) << n << ": " << status_name(run.result.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << n;
        rtfs.push_back(dir + "/" + base + ".rtf");
    }
    wd_soffice("Rich Text Format", "html", rtfs, dir);
    for (const char* n : names) {
        std::string base = std::string(n).substr(0, std::string(n).rfind('.'));
        std::string html = dir + "/" + base + ".html";
        ASSERT_TRUE(file_exists(html)) << "LibreOffice did not read our RTF of " << n;
        std::string missing;
        // The reference words go first and ours second: the share is how much of wps2text's text
        // survives. Swapped, it would measure how many of our words wps2text knows, and lost text
        // could go unnoticed.
        double share = word_count_share(wd_words(wd_tool("wps2text '" + wd_corpus("write", n) + "'")),
                                   wd_words(wd_html_text(read_file(html))), &missing);
        EXPECT_GE(share, 0.97) << n << " keeps " << share << "; missing:" << missing;
    }
}

// One import run: the file, the options it is read with, and the trace lines that must appear in
// this order. Other lines may stand between them, and an entry may stop early, as "TK_BOX_FIGURE"
// does without its length and number.
struct TraceCase {
    const char* file;
    int32_t code_page;
    // Bit 0x0001 lets the importer hand over picture data. The two picture.wri rows differ in it,
    // so the same file is checked with and without the data.
    uint16_t export_flags;
    std::vector<std::string> lines;
};

// Font sizes count 50 to a point: 600 is 12 points and 500 is 10. In these rows metric_0 is the
// same number in hex, 0x0258 being 600 and 0x01f4 being 500, so a changed size needs both edited.
const TraceCase k_traces[] = {
    {"fonts.wri", -1, 0,
     {"TK_FONT_CHANGE len=451 metric_0=0x0258 char_width=120 point_size=600 face_name=\"Times New Roman",
      "TK_TEXT \"Roman words \"", "TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_FONT_CHANGE len=451 metric_0=0x0258 char_width=120 point_size=600 face_name=\"Arial\" family=0x20",
      "TK_TEXT \"sans words \"", "TK_FONT_CHANGE len=451 metric_0=0x01f4 char_width=100 point_size=500 face_name=\"Courier New\" family=0x30",
      "TK_TEXT \"fixed words.\""}},
    {"picture.wri", -1, 0x0001,
     {"TK_TEXT \"Before the picture.\"", "TK_DOC_PICTURE len=" + std::to_string(sizeof(PictureStreamRef)) + " stream=78 count=1 format=730",
      "  | 424d10000000ffff00003e000000280000001000000004000000010001000000",
      "  | 000000000000130b0000130b0000020000000000000000000000ffffff00f00f", "  | 00000ff00000aa55000055aa0000",
      "TK_DEF_FIGURE_OPTS", "TK_BOX_FIGURE len=369 number=0x0021", "TK_BOX_FIGURE len=369 number=0x0021",
      "TK_TEXT \"After the picture.\""}},
    // Without the picture capability only the box is put.
    {"picture.wri", -1, 0, {"TK_TEXT \"Before the picture.\"", "TK_BOX_FIGURE", "TK_BOX_FIGURE", "TK_TEXT \"After the picture.\""}},
    {"dbcs.wri", 932, 0, {"TK_TEXT \"Kana \"", "TK_EXT_CHAR len=2", "TK_TEXT \" here.\""}},
    {"heads.wri", -1, 0,
     {"TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"Write header text\"", "TK_HF_HEADER_A len=8",
      "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Write footer text\"", "TK_HF_FOOTER_A len=8",
      "TK_TEXT \"Body of the Write document.\""}},
    {"ole_plain.wri", -1, 0, {"TK_ATTR_ON len=1 attr=ATTR_ITALIC", "TK_TEXT \"An OLE\"", "TK_HYPHEN", "TK_TEXT \"capable file"}},
};

TEST(WriteImport, FixturesGiveTheirTokens)
{
    for (const TraceCase& c : k_traces) {
        WdOptions o;
        o.in_code_page = c.code_page;
        // Goes with export_flags wherever this file gives flags, including the rows whose flags
        // are 0.
        o.flags_set = true;
        o.export_flags = c.export_flags;
        WdRun run = wd_trace_file("write_import", wd_data("write", c.file), o);
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.file;
        EXPECT_EQ(run.result.streams_left, 0u) << c.file;
        // The full trace is split, because the picture row also expects the indented hex lines of
        // the picture's data.
        std::vector<std::string> lines;
        std::istringstream in(run.trace);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::string missing;
        EXPECT_TRUE(wd_in_order(lines, c.lines, &missing)) << c.file << ": no " << missing << "\n" << run.trace;
        // wd_in_order tolerates extra lines, so it would not notice a picture handed over without
        // the flag. This separate search does.
        if (c.export_flags == 0) {
            EXPECT_EQ(run.trace.find("TK_DOC_PICTURE"), std::string::npos) << c.file;
        }
    }
    // Two bytes of code page 932 are one character.
    WdOptions o;
    o.in_code_page = 932;
    WdRun run = wd_trace_file("write_import", wd_data("write", "dbcs.wri"), o);
    // The dbcs.wri row above already demands one TK_EXT_CHAR. Searching again from one place past
    // it proves there is no second, which two separately converted bytes would give.
    size_t first = run.trace.find("TK_EXT_CHAR");
    EXPECT_EQ(run.trace.find("TK_EXT_CHAR", first + 1), std::string::npos) << run.trace;
}

TEST(WriteImport, FixturesAreReadByWps2text)
{
    WD_REQUIRE_TOOL("wps2text");
    for (const char* name : {"fonts.wri", "picture.wri", "heads.wri", "ole_plain.wri"}) {
        std::string text = wd_tool("wps2text '" + wd_data("write", name) + "'");
        WdRun run = wd_trace_file("write_import", wd_data("write", name));
        std::string ours;
        // TK_TEXT and its opening quote take 9 characters and the closing quote 1, hence size
        // minus 10: TK_TEXT "Kana " has 15 characters and yields the 5 of "Kana ". A hyphen token
        // is put back as "-" so that "OLE-capable" stays joined; any other token becomes a space,
        // so that words on either side of it do not run together.
        for (const std::string& l : wd_body(run.trace))
            if (l.rfind("TK_TEXT \"", 0) == 0) ours += l.substr(9, l.size() - 10);
            else if (l == "TK_HYPHEN") ours += "-";
            else ours += " ";
        std::string missing;
        // A share of 1.0 with the reference first means that no word wps2text finds may be missing
        // from ours. Extra words on our side do not lower it.
        EXPECT_GE(word_count_share(wd_words(text), wd_words(ours), &missing), 1.0) << name << ":" << missing;
    }
}

TEST(WriteImport, RefusedAndDamagedFiles)
{
    std::string good = read_file(wd_data("write", "picture.wri"));
    std::string no_pages = good;
    // Clears both bytes of the 16-bit page count at the Write place, 96; the next line does the
    // same at the Word for DOS place, 106. Leaving either one set would let the file past the
    // refusal tested below.
    no_pages[96] = no_pages[97] = 0;
    no_pages[106] = no_pages[107] = 0;
    std::string bad_tool = good;
    bad_tool[4] = 1;
    EXPECT_EQ(wd_trace_bytes("write_import", bad_tool).status, ST_BAD_FORMAT);
    // With no page count either at the Write or the Word for DOS place, the file is refused; with
    // only the Word for DOS one it is read in that layout (a real .wri file is one).
    WdRun none = wd_trace_bytes("write_import", no_pages);
    EXPECT_EQ(none.status, ST_BAD_FORMAT);
    // The refusal has to come before any text is put, not after part of the document has gone out.
    EXPECT_EQ(none.trace.find("TK_TEXT"), std::string::npos);
    EXPECT_NE(none.result.message.find("neither a Write nor a Word for DOS page count"), std::string::npos)
        << none.result.message;
    std::string dos_count = no_pages;
    // The high byte at 107 is still zero, so the count reads as 5. The body is still laid out as
    // Write, so what text comes out is not checked, just that all memory is released.
    dos_count[106] = 5;
    WdRun dos = wd_trace_bytes("write_import", dos_count);
    EXPECT_EQ(dos.result.leaked_blocks, 0u);
    // Starts at 0, the empty file, and steps by 29 so that cuts land at varied places in the
    // header, text and tables. The status may differ from cut to cut and is left open; blocks and
    // streams must be released at each.
    for (size_t n = 0; n < good.size(); n += 29) {
        WdOptions o;
        o.flags_set = true;
        o.export_flags = 0x0021;
        WdRun run = wd_trace_bytes("write_import", good.substr(0, n), o);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "cut at " << n;
        EXPECT_EQ(run.result.streams_left, 0u) << "cut at " << n;
    }
    // A picture that claims more data than the file holds takes what is there.
    std::string big = good;
    size_t at = good.find("\xE3\x00", 128);
    ASSERT_NE(at, std::string::npos);
    big[at + 32] = (char)0xFF, big[at + 33] = (char)0xFF, big[at + 34] = (char)0xFF;
    WdRun run = wd_trace_bytes("write_import", big);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

// An embedded object's stream stays open after its hand-over: the RTF export reads it at the box
// that follows (the sanitizer build catches a stream read after it was closed), and a metafile
// paragraph after it opens a stream of its own.
TEST(WriteImport, ObjectStreamIsReadByTheExport)
{
    std::string out = wd_scratch() + "/write-object.rtf";
    WdRun run = wd_convert("write_import", "rtf_export", wd_data("write", "object.wri"), out);
    EXPECT_TRUE(conversion_succeeded(run.result.status)) << status_name(run.result.status) << run.result.message;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    EXPECT_EQ(run.result.bad_releases, 0u);
    std::string rtf = read_file(out);
    EXPECT_NE(rtf.find("Before."), std::string::npos);
    EXPECT_NE(rtf.find("After."), std::string::npos);
    EXPECT_NE(rtf.find("\\object"), std::string::npos) << rtf;
    // RTF carries the object's bytes as hex digits. These 44 digits are 22 bytes and must stand in
    // one unbroken run, so an export that wrapped its lines inside them would fail here.
    EXPECT_NE(rtf.find("4f4c45316f626a656374646174614f4c45316f626a65"), std::string::npos) << rtf;
    // The second run traces the tokens instead of writing RTF. With 0x0021 both the object and the
    // picture are handed over, each before its own box, and both streams must be closed by the
    // end.
    WdOptions o;
    o.flags_set = true;
    o.export_flags = 0x0021;
    WdRun trace = wd_trace_file("write_import", wd_data("write", "object.wri"), o);
    EXPECT_EQ(trace.status, 0);
    EXPECT_EQ(trace.result.streams_left, 0u);
    std::vector<std::string> lines;
    std::istringstream in(trace.trace);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::string missing;
    EXPECT_TRUE(wd_in_order(lines, {"TK_TEXT \"Before.\"", "TK_DOC_OBJECT", "TK_BOX_USER", "TK_DOC_PICTURE",
                                    "TK_BOX_FIGURE", "TK_TEXT \"After.\""}, &missing))
        << missing << "\n" << trace.trace;
}

// A file cut short converts what is there and reports the cut (the engine's exit 3); the whole
// file reports nothing.
TEST(WriteImport, CutFileReportsWhatIsMissing)
{
    std::string good = read_file(wd_corpus("write", "README_write3.wri"));
    // Keeps the sizes below valid and distinct: subtracting 128 cannot wrap below zero, and half
    // the file stays above 300, so no two cuts share a file name.
    ASSERT_GT(good.size(), 2048u);
    // The cast gives the list one element type, which a braced list in a range-for needs.
    for (size_t n : {good.size(), good.size() - 128, good.size() / 2, (size_t)300}) {
        std::string in = wd_scratch() + "/cut-" + std::to_string(n) + ".wri";
        write_file(in, good.substr(0, n));
        WdRun run = wd_convert("write_import", "rtf_export", in, in + ".rtf");
        EXPECT_TRUE(conversion_succeeded(run.result.status)) << n << ": " << status_name(run.result.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << n;
        uint32_t missing = 0;
        // Losses of other kinds may come from the conversion itself and are left out. The
        // ST_BAD_FORMAT counts add up to the missing bytes: 0 for the whole file, 128 for the one
        // cut by 128.
        for (const ConversionLoss& l : run.result.losses)
            if (l.kind == ST_BAD_FORMAT) missing += l.count;
        EXPECT_EQ(missing, good.size() - n) << n;
    }
}

// A Write file whose +106 word is set is still Write: its fonts and its Windows characters.
TEST(WriteImport, WordAt106LeavesItWrite)
{
    std::string file = read_file(wd_data("write", "quotes106.wri"));
    ASSERT_GT(file.size(), 128u);
    // If the fixture's byte were already zero, both runs below would read identical bytes and the
    // comparison would prove nothing.
    ASSERT_NE(file[106], 0);
    WdRun set = wd_trace_bytes("write_import", file);
    EXPECT_EQ(set.status, 0);
    std::string cleared = file;
    cleared[106] = cleared[107] = 0;
    WdRun clear = wd_trace_bytes("write_import", cleared);
    // A file with neither page count is refused, so success here shows that the Write count alone
    // carries this file.
    EXPECT_EQ(clear.status, 0);
    EXPECT_EQ(set.trace, clear.trace);
    EXPECT_NE(set.trace.find("face_name=\"Times New Roman\""), std::string::npos) << set.trace;
    // The three quotes stay three characters of their own, none of them a DOS letter.
    size_t n = 0;
    for (size_t at = set.trace.find("TK_EXT_CHAR"); at != std::string::npos; at = set.trace.find("TK_EXT_CHAR", at + 1)) n++;
    EXPECT_EQ(n, 3u) << set.trace;
}

// A running head also printed on the first page goes to the first page's list as well: it is
// placed twice before the body, the first-page copy first.
TEST(WriteImport, HeadAlsoOnFirstPage)
{
    WdRun run = wd_trace_file("write_import", wd_data("write", "heads_first.wri"));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    // Keeps what comes before the body text, so that the count covers just the heads placed ahead
    // of it.
    std::string body = run.trace.substr(0, run.trace.find("Body after the head."));
    size_t n = 0;
    for (size_t at = body.find("TK_TEXT \"Header on every page\""); at != std::string::npos;
         at = body.find("TK_TEXT \"Header on every page\"", at + 1))
        n++;
    EXPECT_EQ(n, 2u) << run.trace;
    WdRun plain = wd_trace_file("write_import", wd_data("write", "heads.wri"));
    body = plain.trace.substr(0, plain.trace.find("Body of the Write"));
    // Equal first and last positions mean there is no second copy. That the text is there at all
    // is demanded by the heads.wri row of k_traces.
    EXPECT_EQ(body.find("Write header text"), body.rfind("Write header text")) << plain.trace;
}

// A clean run first counts the reads and allocations; then one run for each number makes just that
// one fail, counting from 1. The faulty runs must use the same options as the clean one, or the
// counts would not fit them.
TEST(WriteImport, FailedReadsAndAllocationsEndCleanly)
{
    std::string path = wd_data("write", "picture.wri");
    WdOptions base;
    base.flags_set = true;
    // With picture data enabled, the reads and allocations made for the picture are among those
    // that get to fail.
    base.export_flags = 0x0001;
    WdRun good = wd_trace_file("write_import", path, base);
    ASSERT_EQ(good.status, 0);
    for (uint32_t n = 1; n <= good.result.reads; n++) {
        WdOptions o = base;
        o.faults.fail_read = n;
        WdRun run = wd_trace_file("write_import", path, o);
        // A failed read must surface as an error and not pass for the end of a short file, which
        // would silently lose text.
        EXPECT_NE(run.status, 0) << "read " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "read " << n;
        EXPECT_EQ(run.result.streams_left, 0u) << "read " << n;
    }
    for (uint32_t n = 1; n <= good.result.allocations; n++) {
        WdOptions o = base;
        o.faults.fail_allocation = n;
        WdRun run = wd_trace_file("write_import", path, o);
        EXPECT_NE(run.status, 0) << "allocation " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "allocation " << n;
    }
}

}  // namespace
