// macwp_test.cpp - Macintosh WordPerfect 3.x and 2.x import: built documents against token traces,
// the real samples against wpd2text, and a picture of the resource fork reaching the export side.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "wp42_test_util.h"

namespace {

// Body fields and the resource fork are big-endian, so be16(0x1234) gives the bytes 12 34. The
// braces build the string from a list of characters, which keeps zero bytes; a C string would end
// at the first one.
std::string be16(uint16_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string be32(uint32_t v) { return be16((uint16_t)(v >> 16)) + be16((uint16_t)v); }
// The start-of-text offset in the file prefix is little-endian, unlike the rest of what these
// helpers build, so it needs its own writer.
std::string le32(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// Frames data as a variable-length group: code, sub-code, length, data, length again, sub-code,
// code. A test passes second_length to make the two length words disagree; -1 stands for "same as
// the first", since it can't be a length.
std::string group(uint8_t code, uint8_t sub, const std::string& data, int second_length = -1)
{
    // The length counts what follows the first length word: the data plus 4 bytes of trailer
    // (second length, sub-code, code). Two data bytes give a length of 6 and a group of 10 bytes
    // in all.
    uint16_t length = (uint16_t)(data.size() + 4);
    uint16_t again = second_length < 0 ? length : (uint16_t)second_length;
    return std::string{(char)code, (char)sub} + be16(length) + data + be16(again) + std::string{(char)sub, (char)code};
}

// One entry for the resource fork. The type is copied as it stands into an 8-byte type entry, so
// it must be exactly four characters, such as "PICT" or "PtPt".
struct Resource {
    std::string type;
    uint16_t id;
    std::string data;
};

// Header, a resource fork image holding `resources` (one of each type), then the body.
std::string mac3_file(const std::string& body, const std::vector<Resource>& resources = {})
{
    std::string data, refs, types;
    // The type list is a 2-byte count and 8 bytes per type. The reference entries follow it at 12
    // bytes each, and their offsets count from the start of the type list: with two resources the
    // first entry is at 18, the second at 30.
    uint16_t list_size = (uint16_t)(2 + 8 * resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        // The zero word is the number of resources of this type less one. It is right only while
        // each resource in the vector has a type of its own, because a repeated type would make a
        // second type entry.
        types += r.type + be16(0) + be16((uint16_t)(list_size + 12 * i));
        // A reference holds the id, 0xFFFF for "no name", one attribute byte with a 3-byte data
        // offset, and a reserved long. The offset must be taken before this resource's data is
        // appended on the next line, so that it points at the length word.
        refs += be16(r.id) + be16(0xFFFF) + be32((uint32_t)data.size()) + be32(0);
        data += be32((uint32_t)r.data.size()) + r.data;
    }
    // The fork's offsets count from its own start, not from the start of the file. The data area
    // begins at 256, after the fork's header area, and the map follows the data directly.
    uint32_t map_at = 256 + (uint32_t)data.size();  // from file offset 16
    // The type list starts at 28 in the map: 24 bytes of map header, then the two offset words.
    // The count is stored less one, so an empty list wraps to 0xFFFF, which reads as no types at
    // all.
    std::string map = std::string(24, '\0') + be16(28) + be16(0) + be16((uint16_t)(resources.size() - 1)) + types + refs;
    // The fork header gives data offset, map offset, data length and map length, and is then
    // padded with zeros to 256 bytes so that the data lands where the first field says.
    std::string fork = be32(256) + be32(map_at) + be32((uint32_t)data.size()) + be32((uint32_t)map.size());
    fork.resize(256, '\0');
    fork += data + map;
    // The prefix names the start of the text as 16 bytes of prefix plus the whole fork. Without
    // resources the fork is 256 + 30 bytes, so the body starts at 302.
    std::string header = std::string("\xFFWPC", 4) + le32((uint32_t)(16 + fork.size())) +
                         std::string{1, 0x2C, 3, 0, 0, 0, 0, 0};
    return header + fork + body;
}

// A 2.x file has no resource fork: the body follows the 16-byte prefix at once. A test can pass
// another offset to build a prefix that doesn't match this layout.
std::string mac2_file(const std::string& body, uint32_t offset = 16)
{
    return std::string("\xFFWPC", 4) + le32(offset) + std::string{1, 0x2C, 2, 0, 0, 0, 0, 0} + body;
}

// Writes the document to one fixed scratch path and converts it to a token trace. Each call
// overwrites the input of the one before.
ConvRun trace_mac(const std::string& filter, const std::string& document)
{
    std::string in = scratch42() + "/in.mac";
    write_file(in, document);
    return trace_file(filter, in);
}

// The body's tokens: what follows the start tokens (document start, justification, first font).
std::vector<std::string> body_lines(const std::string& trace)
{
    std::vector<std::string> lines = lines_of(trace), out;
    // Stays 0 when the trace has no font change, and then all lines are returned, which shows a
    // failed start in the comparison instead of hiding it.
    size_t first_font = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, 14, "TK_FONT_CHANGE") == 0) {
            // Stopping at the first font change matters: a later one comes from the body under
            // test, as in the Monaco case, and has to stay in the result.
            first_font = i + 1;
            break;
        }
    for (size_t i = first_font; i < lines.size(); ++i) out.push_back(lines[i]);
    return out;
}

// A length in points as 16.16 fixed point: fixed(72) is 00 48 00 00. The tokens count 1200 units
// to the inch, so 72 points appear in a trace as 1200 and 36 points as 600.
std::string fixed(uint32_t points) { return be32(points << 16); }

// One body and the tokens it must give. The trace holds what body_lines leaves, without the start
// tokens, so an empty trace means that the body's codes put nothing out.
struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> trace;
    Status status;
};

// Runs small bodies through the 3.x import and compares the complete token list, so an extra token
// fails as well as a lost one. It also checks what the run reports as lost and that no block or
// stream stays behind.
TEST(MacWp3Import, BodyCodesGiveTheirTokens)
{
    // The first stop is at 72 points; 0xFE, which is 256 - 2, repeats it twice at steps of 36
    // points. With the 1200 of base=0x04b0 added, the stops become 2400, 3000 and 3600. Zero bytes
    // are added as one-character strings because a literal would stop at them.
    const std::string tab_entries = std::string(1, '\0') + "\xFF" + std::string(1, '\0') + std::string(1, '\0') +
                                    fixed(72) + "\xFE" + fixed(36) + "\xFF";
    // The cut rows count bytes within the group: 4 for code, sub-code and length, then the fields
    // before the text. A header has 23 such bytes (14+2+1+4+2) and a footnote 33, so 4 + 23 + 5
    // leaves "Title" of "Title words" and 4 + 33 + 4 leaves "note". The closing header or note
    // token must still come. Row names matter too: the loop below looks for phrases in them to
    // choose the expected loss.
    const Case cases[] = {
        {"empty body", "", {}, ST_OK},
        {"group of length 2 between characters", "a" + bytes({0xD2, 0x05, 0x00, 0x02, 0x05, 0xD2}) + "b",
         {"TK_TEXT \"a\"", "TK_TEXT \"b\""}, ST_OK},
        {"soft return of length 2 keeps words apart", "a" + bytes({0xDC, 0x00, 0x00, 0x02, 0x00, 0xDC}) + "b",
         {"TK_TEXT \"a\"", "TK_SOFT_RETURN", "TK_TEXT \"b\""}, ST_OK},
        {"sub-code above the table is stepped over", "a" + group(0xD2, 14, "xyz") + "b", {"TK_TEXT \"a\"", "TK_TEXT \"b\""}, ST_OK},
        {"mismatched length words end the document", "a" + group(0xD0, 13, std::string(1, '\x01'), 9) + "b",
         {"TK_TEXT \"a\"", "TK_WIDOW_ORPHAN_OFF"}, ST_OK},
        {"group length below 4 ends the document", "a" + bytes({0xD0, 0x01, 0x00, 0x03, 0x01, 0xD0}) + "b",
         {"TK_TEXT \"a\""}, ST_OK},
        {"group cut off by the end", "a" + bytes({0xD0, 0x01, 0x00, 0x40, 1, 2}), {"TK_TEXT \"a\""}, ST_OK},
        {"fixed-length code cut off by the end", "ab" + bytes({0xC3, 0x00}), {"TK_TEXT \"ab\""}, ST_OK},
        {"group trailer cut off by the end", "a" + group(0xD0, 13, bytes({0, 1})).substr(0, 8),
         {"TK_TEXT \"a\"", "TK_WIDOW_ORPHAN_ON"}, ST_OK},
        {"header text cut off by the end",
         "a" + group(0xD5, 0, std::string(14, '\0') + be16(0) + "\x03" + std::string(4, '\0') + be16(11) + "Title words")
                   .substr(0, 4 + 23 + 5),
         {"TK_TEXT \"a\"", "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Title\"", "TK_HF_HEADER_A"}, ST_OK},
        {"footnote text cut off by the end", "a" + group(0xD6, 0, std::string(31, '\0') + be16(0) + "note text").substr(0, 4 + 33 + 4),
         {"TK_TEXT \"a\"", "TK_NOTE_FOOTNOTE", "TK_TEXT \"note\"", "TK_NOTE_FOOTNOTE"}, ST_OK},
        {"margin group cut off by the end", "a" + group(0xD0, 1, std::string(16, '\x01')).substr(0, 10), {"TK_TEXT \"a\""}, ST_OK},
        {"widow/orphan flag in the second byte", group(0xD0, 13, bytes({0, 1})) + group(0xD0, 13, bytes({1, 0})),
         {"TK_WIDOW_ORPHAN_ON", "TK_WIDOW_ORPHAN_OFF"}, ST_OK},
        {"hyphenation flag in the second byte", group(0xD0, 14, bytes({0, 1})) + group(0xD0, 14, bytes({1, 0})),
         {"TK_HYPHENATION_ON", "TK_HYPHENATION_OFF"}, ST_OK},
        {"paragraph border: one line colour for the four sides",
         group(0xDF, 1, std::string(61, '\0') + bytes({0}) + be16(0xC000) + fixed(1) + fixed(2) + fixed(3) + fixed(4) +
                            fixed(5) + fixed(6) + fixed(7) + fixed(8) + be16(0x1100) + be16(0x2200) + be16(0x3300) +
                            be16(0x4400) + be16(0x5500) + be16(0x6600) + std::string(6, '\0') + be32(0xFFFFFFFF) +
                            be32(0) + bytes({0, 1, 1, 1}) + std::string(8, '\0')) + "x",
         {"TK_MARK_BORDER kind=1 colour_shade=#44556664ffffff64 lines=#00640021001122336400850042001122336401530010"
          "0011223364007400320011223364",
          "TK_TEXT \"x\""}, ST_OK},
        {"attribute on and off", bytes({0xC3, 0x00, 0x01, 0xC3}) + "b" + bytes({0xC3, 0x00, 0x00, 0xC3}),
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD"}, ST_OK},
        {"extended character", bytes({0xC0, 0xD0, 0x04, 0x21, 0xC0}), {"TK_EXT_CHAR number=33 set=4"}, ST_OK},
        {"Macintosh opening quotes are the ordinary ones",
         bytes({0xC0, 0xD2, 0x04, 0x1E, 0xC0, 0xC0, 0xD4, 0x04, 0x1B, 0xC0, 0xC0, 0x00, 0x04, 0x1E, 0xC0}),
         {"TK_EXT_CHAR number=32 set=4", "TK_EXT_CHAR number=29 set=4", "TK_EXT_CHAR number=30 set=4"}, ST_OK},
        {"range marks keep the text they bracket",
         bytes({0xCD, 0x00, 0x00, 0x03, 0xBD, 0x40, 0x74, 0x8A, 0xCD}) + "kept" +
             bytes({0xCD, 0x01, 0x00, 0x03, 0xBD, 0x40, 0x74, 0x8A, 0xCD}),
         {"TK_TEXT \"kept\""}, ST_OK},
        {"extended character of set 0xFF is dropped", bytes({0xC0, 0x00, 0xFF, 0x01, 0xC0}) + "x", {"TK_TEXT \"x\""}, ST_OK},
        {"centre tab", bytes({0xC1, 0x01, 0x00}) + fixed(72) + bytes({0xC1}), {"TK_TAB kind=0xe0 current=1200 target=1200"},
         ST_OK},
        {"margins not set", group(0xD0, 1, fixed(0) + fixed(0) + be32(0x80000000) + fixed(72)), {}, ST_OK},
        {"margins", group(0xD0, 1, fixed(0) + fixed(0) + fixed(72) + fixed(36)), {"TK_PAGEFMT_LR_MARGINS left=1200 right=600"},
         ST_OK},
        {"repeated tab stops", group(0xD0, 4, tab_entries),
         {"TK_PAGEFMT_TAB_SET pos=[2400,3000,3600" + [] {
             // The trace prints all 40 slots of the tab table, with 65535 in the unused ones.
             // Three stops are set, so the padding starts at index 3 and adds 37 entries.
             std::string rest;
             for (int i = 3; i < 40; ++i) rest += ",65535";
             return rest;
         }() + "] base=0x04b0"}, ST_OK},
        {"header with its text", group(0xD5, 0, std::string(14, '\0') + be16(0) + "\x03" + std::string(4, '\0') + be16(5) + "Title"),
         {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Title\"", "TK_HF_HEADER_A"}, ST_OK},
        {"header that is discontinued", group(0xD5, 1, std::string(14, '\0') + be16(0) + std::string(5, '\0') + be16(3) + "abc"),
         {"TK_HF_HEADER_B", "TK_HF_HEADER_B"}, ST_OK},
        {"footnote with a note number", group(0xD6, 0, std::string(31, '\0') + be16(0) + group(0xD8, 7, "") + "note"),
         {"TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"note\"", "TK_NOTE_FOOTNOTE"}, ST_OK},
        {"header length beyond its group", group(0xD5, 0, std::string(14, '\0') + be16(0) + "\x03" + std::string(4, '\0') + be16(900) + "ab") + "z",
         {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"ab\"", "TK_HF_HEADER_A", "TK_TEXT \"z\""}, ST_OK},
        {"Monaco becomes Courier", group(0xD1, 1, std::string(12, '\0') + "\x06" "Monaco"),
         {"TK_FONT_CHANGE point_size=600 face_name=\"Courier\" family=0x30 output_name=\"Courier New\" flags=0x04"}, ST_OK},
    };
    for (const Case& c : cases) {
        ConvRun run = trace_mac("macwordperfect3_import", mac3_file(c.body));
        // A cut or damaged body still counts as a conversion that succeeded, with the loss
        // recorded beside it, so these rows ask conversion_succeeded and not for one exact status.
        if (c.status == ST_OK) {
            EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        } else {
            EXPECT_EQ(run.status, c.status) << c.name;
        }
        EXPECT_EQ(body_lines(run.text), c.trace) << c.name;
        // Blocks and streams are counted on the cut and damaged rows as well, where the import
        // leaves a group halfway and has to release what it held.
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
        EXPECT_EQ(run.result.streams_left, 0u) << c.name;
        // A document cut short keeps what came before and reports the cut.
        // A damaged group ends it there the same way, reported as damage.
        bool cut = std::string(c.name).find("cut off by the end") != std::string::npos;
        // The kind of loss expected is read from the row's name, so renaming a row can change what
        // is checked. Both "end the document" and "ends the document" are in use above and both
        // have to be matched.
        const std::string name = c.name;
        bool damaged = name.find("end the document") != std::string::npos ||
                       name.find("ends the document") != std::string::npos;
        if (c.status == ST_OK) {
            // This has to be an ASSERT: the checks below read losses[0], which exists only if the
            // count was right.
            ASSERT_EQ(run.result.losses.size(), cut || damaged ? 1u : 0u) << c.name;
        }
        if (cut) {
            // Running out of input is reported as ST_BAD_FORMAT, while a group whose lengths don't
            // fit is ST_CORRUPT. In both cases the text before that point is kept.
            EXPECT_EQ(run.result.losses[0].kind, (Status)ST_BAD_FORMAT) << c.name;
        }
        if (damaged) {
            EXPECT_EQ(run.result.losses[0].kind, (Status)ST_CORRUPT) << c.name;
        }
    }
}

// A table: the definition, a row token and a cell token per cell, and the table's end.
TEST(MacWp3Import, TableGivesRowsAndCells)
{
    // The 71 zero bytes cover everything up to the alignment byte, which is 1 here. After 20 bytes
    // of positions and a zero word come one row and two columns, in that order. The line kinds are
    // all zero, unlike in table_def below.
    std::string def = std::string(8 + 4 + 24 + 4 + 30 + 1, '\0') + "\x01" + std::string(20, '\0') + be16(0) + "\x01" + "\x02";
    // Ten bytes for each column: a word, the width of 72 points, and another fixed-point field
    // left at zero.
    for (int i = 0; i < 2; ++i) def += be16(0) + fixed(72) + fixed(0);
    // No code opens the first cell; the definition alone must bring out the row and cell tokens
    // before "a". Sub-code 22 moves on to the next cell and 26 closes the table.
    std::string body = group(0xE2, 1, def) + "a" + group(0xDC, 22, "") + "b" + group(0xDC, 26, "") + "after";
    ConvRun run = trace_mac("macwordperfect3_import", mac3_file(body));
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> lines = body_lines(run.text);
    std::vector<std::string> names;
    // Cuts each line at its first space to leave the token's name. A token without fields has no
    // space; find then returns npos and substr keeps the whole line.
    for (const std::string& l : lines) names.push_back(l.substr(0, l.find(' ')));
    const std::vector<std::string> expected = {"TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT",
                                               "TK_TABLE_CELL", "TK_TEXT",     "TK_TABLE_OFF",  "TK_TEXT"};
    EXPECT_EQ(names, expected);
    // Columns count from 0, and index 4 is the second cell token, so it must carry column=1.
    EXPECT_NE(lines[4].find("column=1"), std::string::npos) << lines[4];
}

// A PICT resource named by a figure box reaches an export side that takes pictures as a stream
// equal to the resource's data; one that does not gets the box alone.
TEST(MacWp3Import, PictureOfTheResourceFork)
{
    std::string pict = "PICTDATA-0123456789";
    // The contents type 1 and the id 128 tie the box to the PICT resource added below; with
    // another id there would be no picture to find. The word after the 26 zero bytes is the
    // caption length, zero here. The figure helper further down builds the same layout with its
    // parts named.
    std::string box = std::string(8, '\0') + be16(1) + std::string(4 + 2 + 4, '\0') + fixed(72) + fixed(72) +
                      std::string(20, '\0') + "\x01" + std::string(1, '\0') + be16(128) + std::string(16 + 9 + 1, '\0') +
                      be16(0) + be16(0);
    std::string doc = mac3_file(group(0xDA, 0, box), {{"PICT", 128, pict}});
    std::string in = scratch42() + "/pict.mac";
    write_file(in, doc);
    std::string out = scratch42() + "/pict.trace";
    ConversionRequest rq = test_request("macwordperfect3_import", "token_trace", in, out);
    rq.export_flags_set = true;
    // DRV_PICTURES makes the export side one that takes pictures. The second run below clears the
    // flag and changes nothing else, so any difference in the trace comes from it.
    rq.export_flags = DRV_PICTURES;
    ConversionResult r = run_conversion(rq);
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    std::string trace = read_file(out);
    EXPECT_NE(trace.find("TK_DOC_PICTURE"), std::string::npos) << trace;
    // The trace shows stream bytes as lower-case hex. The 19 bytes of this picture give 38 digits
    // that can be looked for in one piece; the larger picture in a later test has to be joined
    // from several lines first.
    std::string hex;
    // The unsigned type keeps a byte of 0x80 or more from turning negative, which would make c >>
    // 4 a bad index into the digits.
    for (unsigned char c : pict) {
        static const char* D = "0123456789abcdef";
        hex += D[c >> 4];
        hex += D[c & 15];
    }
    EXPECT_NE(trace.find(hex), std::string::npos) << trace;
    EXPECT_NE(trace.find("TK_BOX_FIGURE"), std::string::npos);
    rq.export_flags = 0;
    r = run_conversion(rq);
    // The second run writes to the same output path, so the trace has to be read again before it
    // is searched.
    trace = read_file(out);
    EXPECT_EQ(trace.find("TK_DOC_PICTURE"), std::string::npos);
    EXPECT_NE(trace.find("TK_BOX_FIGURE"), std::string::npos);
}

TEST(MacWp3Import, PaperSizeFromThePageSetup)
{
    // The page rectangle follows 16 bytes that are zero here and is stored as top, left, bottom,
    // right, so the height of 842 comes before the width of 595.
    std::string ptpt = std::string(16, '\0') + be16(0) + be16(0) + be16(842) + be16(595);  // A4 in points
    ConvRun run = trace_mac("macwordperfect3_import", mac3_file("x", {{"PtPt", 1, ptpt}}));
    ASSERT_TRUE(conversion_succeeded(run.status));
    // In units of 1200 to the inch, 842 points are 14033 and 595 points are 9917. The token
    // carries them in whole hundreds, 14000 and 9900.
    EXPECT_NE(run.text.find("TK_PAGEFMT_PAGE_SIZE height=14000 width=9900"), std::string::npos) << run.text;
}

// The text runs of n characters c, each at most 2048 long.
std::vector<std::string> runs(size_t n, char c)
{
    std::vector<std::string> out;
    // The last run takes what is left: 5000 characters give runs of 2048, 2048 and 904. With n of
    // 0 the loop doesn't run and the list is empty.
    for (size_t at = 0; at < n; at += 2048) out.push_back("TK_TEXT \"" + std::string(n - at < 2048 ? n - at : 2048, c) + "\"");
    return out;
}

// Joins two token lists so that an expected trace can be written as runs(...) + the tokens that
// follow. The left list is taken by value, so the caller's own list is not changed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The input is read in blocks of 8192 bytes: text, codes and groups across a block's end, and a
// group whose trailer is read after a move back, give what they give inside a block.
TEST(MacWp3Import, CodesAcrossTheInputBlocks)
{
    // Without resources, prefix and fork take 302 bytes, so k is 7890: a body of k characters
    // fills the first block to its last byte, and the character at index k is the first one of the
    // second block.
    const size_t k = 8192 - mac3_file("").size();  // the body offset of the second block
    // In the first row 7990 characters must give runs of 2048, 2048, 2048 and 1846, with no extra
    // break at the block end. With k - 2 the attribute code has two of its four bytes on each
    // side. With k - 5 the widow/orphan group is split between its two data bytes, and the flag is
    // the one in the second block. With k - 20 the split falls 16 bytes into the header's 23 fixed
    // bytes.
    const Case cases[] = {
        {"run across the block end", std::string(k + 100, 'a'), runs(k + 100, 'a'), ST_OK},
        {"attribute across the block end", std::string(k - 2, 'a') + bytes({0xC3, 0x00, 0x01, 0xC3}) + "b",
         runs(k - 2, 'a') + std::vector<std::string>{"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\""}, ST_OK},
        {"group across the block end", std::string(k - 5, 'a') + group(0xD0, 13, bytes({0, 1})) + "b",
         runs(k - 5, 'a') + std::vector<std::string>{"TK_WIDOW_ORPHAN_ON", "TK_TEXT \"b\""}, ST_OK},
        {"header text across the block end",
         std::string(k - 20, 'a') + group(0xD5, 0, std::string(14, '\0') + be16(0) + "\x03" + std::string(4, '\0') + be16(40) +
                                          std::string(40, 'h')) + "z",
         runs(k - 20, 'a') + std::vector<std::string>{"TK_HF_HEADER_A occurrence=1"} + runs(40, 'h') +
             std::vector<std::string>{"TK_HF_HEADER_A", "TK_TEXT \"z\""}, ST_OK},
    };
    for (const Case& c : cases) {
        ConvRun run = trace_mac("macwordperfect3_import", mac3_file(c.body));
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        EXPECT_EQ(body_lines(run.text), c.trace) << c.name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
}

// Checks which files the two imports take and the words of each refusal. A good 2.x file is
// converted first, so the refusals that follow can't be explained by an import that takes nothing.
TEST(MacWp2Import, HeaderChecks)
{
    ConvRun ok = trace_mac("macwordperfect2_import", mac2_file("hello"));
    EXPECT_TRUE(conversion_succeeded(ok.status));
    EXPECT_EQ(body_lines(ok.text), std::vector<std::string>{"TK_TEXT \"hello\""});
    // Each refusal says why.
    std::string wp6 = mac2_file("hello");
    // The two altered copies differ from the accepted file by a single byte: changing byte 9 makes
    // it a WordPerfect 6 document, and a value other than zero at byte 12 makes it a locked one.
    wp6[9] = 0x0A;
    std::string locked = mac2_file("hello");
    locked[12] = 0x41;
    struct {
        const char* filter;
        std::string file;
        Status status;
        const char* why;
    } refused[] = {
        {"macwordperfect2_import", mac2_file("hello", 20), ST_BAD_FORMAT,
         "its prefix names a start of the text this import cannot reach"},
        {"macwordperfect3_import", mac2_file("hello"), ST_BAD_FORMAT,
         "a Macintosh WordPerfect 2 document: use --from macwordperfect2_import"},
        {"macwordperfect2_import", mac3_file("hello"), ST_BAD_FORMAT,
         "a Macintosh WordPerfect 3 document: use --from macwordperfect3_import"},
        {"macwordperfect2_import", wp6, ST_BAD_FORMAT, "a WordPerfect 6 document: use --from wordperfect6_import"},
        {"macwordperfect2_import", locked, ST_PROTECTED, "is password-protected (encrypted or locked)"},
        {"macwordperfect3_import", mac2_file("hello").substr(0, 9), ST_BAD_FORMAT, "it ends inside its 16-byte prefix"},
        {"macwordperfect3_import", "\xFFWPD" + mac3_file("hello").substr(4), ST_BAD_FORMAT,
         "no WordPerfect prefix (the file does not start with FF 'WPC')"},
    };
    for (const auto& r : refused) {
        ConvRun run = trace_mac(r.filter, r.file);
        // Refusals are compared by exact status, because a password-protected file and a wrong
        // format have to stay distinct for the caller.
        EXPECT_EQ(run.status, r.status) << r.why;
        // The engine's own words for a password-protected file follow the file's name.
        if (r.status == ST_PROTECTED) EXPECT_NE(run.result.message.find(r.why), std::string::npos) << r.why;
        else EXPECT_EQ(run.result.message, r.why);
    }
    // 2.x has no tables: the definition is stepped over.
    ConvRun table = trace_mac("macwordperfect2_import", mac2_file(group(0xE2, 1, std::string(120, '\0')) + "t"));
    EXPECT_EQ(body_lines(table.text), std::vector<std::string>{"TK_TEXT \"t\""});
}

std::string sample(const std::string& name) { return std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/macwordperfect/data/" + name; }


// The characters of the trace's text runs (notes and headers included).
std::string trace_text(const std::string& trace)
{
    // Text runs are joined with nothing between them, so a word split by the 2048-character limit
    // comes out whole. Any other token gives one character, a space or a hyphen, which keeps the
    // words on its two sides apart.
    std::string out;
    for (const std::string& line : lines_of(trace)) {
        if (line.compare(0, 9, "TK_TEXT \"") != 0) {
            out += line.compare(0, 9, "TK_HYPHEN") == 0 ? '-' : ' ';
            continue;
        }
        // Starts at 9, just past the opening quote, and stops before the closing quote at the end
        // of the line.
        for (size_t i = 9; i + 1 < line.size(); ++i) {
            // The second condition keeps the escaped character from being the closing quote
            // itself.
            if (line[i] == '\\' && i + 1 < line.size() - 1) {
                char c = line[++i];
                if (c == 'x' && i + 2 < line.size()) {
                    // Two hex digits after \x make one byte: \x41 becomes A. Moving i by 2 leaves
                    // it on the last digit, and the loop's own step goes past it.
                    out += (char)strtol(line.substr(i + 1, 2).c_str(), nullptr, 16);
                    i += 2;
                } else {
                    // Any other escape stands for the character after the backslash, such as a
                    // quote or a backslash.
                    out += c;
                }
            } else {
                out += line[i];
            }
        }
    }
    return out;
}

// The words (letters and digits) of a text, as a multiset.
std::multiset<std::string> words(const std::string& text)
{
    std::multiset<std::string> out;
    std::string w;
    // The added space ends the last word, which would otherwise be lost when the text stops on a
    // letter. The unsigned type is needed because isalnum must not be given a negative value.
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

// The real samples convert to text that holds what wpd2text reads; the encrypted 4.0 file is not
// a 2.x or 3.x document.
TEST(MacWpSamples, TextHoldsWhatWpd2textReads)
{
    struct Sample {
        const char* filter;
        const char* file;
    };
    for (const Sample& s : {Sample{"macwordperfect3_import", "algeria3.wp"}, Sample{"macwordperfect2_import", "RTassays2.wp"}}) {
        ConvRun run = trace_file(s.filter, sample(s.file));
        ASSERT_TRUE(conversion_succeeded(run.status)) << s.file << " " << status_name(run.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << s.file;
        // Without the tool only the comparison is left out. The conversion and leak checks above
        // have been made by then, and continue goes on to the next sample and the checks after the
        // loop.
        if (!need_tool("wpd2text")) continue;
        // wpd2text writes each note's number as "[n]" in the text and in the note; the tokens carry
        // those as note brackets and note-number codes.
        std::string theirs = tool_output("wpd2text '" + sample(s.file) + "' | sed 's/\\[[0-9]*\\]//g'");
std::multiset<std::string> ref = words(theirs), ours = words(trace_text(run.text));
        size_t found = 0;
        // Each match takes one copy out of ours, so a word that wpd2text shows three times must
        // occur three times here as well. Word order is not compared, and extra words on our side
        // don't count against the result.
        for (const std::string& w : ref) {
            auto at = ours.find(w);
            if (at == ours.end()) continue;
            ++found;
            ours.erase(at);
        }
        // Guards the comparison below: if the tool printed nothing, found and the limit would both
        // be 0 and the check would pass without having compared a word.
        ASSERT_GT(ref.size(), 800u) << s.file;
        // The limit is rounded down by whole-number division: 1000 reference words need 970
        // matches, and 810 need 785.
        EXPECT_GE(found, ref.size() * 97 / 100) << s.file << ": " << found << " of " << ref.size();
    }
    // Most of the 3.x essay's body and its bibliography lie between a pair of 0xCD range marks;
    // wp2latex shows them (about 4400 words).
    ConvRun essay = trace_file("macwordperfect3_import", sample("algeria3.wp"));
    std::string text = trace_text(essay.text);
    // Both phrases are searched for as unbroken text. A single soft return between two words still
    // matches, because trace_text turns it into one space.
    for (const char* phrase : {"But French efforts at assimilation only strengthened Algerian opposition.",
                               "Islamist Challenge in Algeria: A Political History"})
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
    // This count doesn't depend on wpd2text being installed. If the text between the range marks
    // were dropped, most of the essay would go and the count would fall below the floor.
    EXPECT_GT(words(text).size(), 4000u);
    // crypt3.wp is a later Macintosh version, and encrypted: refused as password-protected first.
    for (const char* filter : {"macwordperfect3_import", "macwordperfect2_import"}) {
        ConvRun run = convert(filter, sample("crypt3.wp"), "plain_text_export", "crypt3.txt");
        EXPECT_EQ(run.status, ST_PROTECTED) << filter;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << filter;
    }
}

// The real samples cut short after their headers end at the cut with the text before it.
TEST(MacWpSamples, CutSamplesKeepTheTextBeforeTheCut)
{
    std::string essay = read_file(sample("algeria3.wp"));
    ASSERT_GT(essay.size(), 16u);
    // Reads the little-endian start of the text from bytes 4 to 7: 2E 01 00 00 gives 302. The
    // casts to uint8_t keep bytes of 0x80 and above from going negative, and the top byte is
    // widened before its shift so that it can't run into the sign of an int.
    size_t body = (uint8_t)essay[4] | (uint8_t)essay[5] << 8 | (uint8_t)essay[6] << 16 | (size_t)(uint8_t)essay[7] << 24;
    // The cuts begin at the start of the text, since a file cut inside its prefix is refused and
    // keeps nothing. For 3.x that place depends on the size of the resource fork and is read from
    // the file; for 2.x it is 16.
    EXPECT_GT(check_cut_copies("macwordperfect3_import", sample("algeria3.wp"), body, 40), 0u);
    EXPECT_GT(check_cut_copies("macwordperfect2_import", sample("RTassays2.wp"), 16, 40), 0u);
}

// ---- tables ---------------------------------------------------------------------------------------

// A table definition of `columns` columns 1 inch wide, `rows` rows, outer and cell lines of kind 1.
std::string table_def(uint8_t columns, uint8_t rows)
{
    std::string d(8, '\0');
    d += std::string(4, '\x01');       // outer kinds top, left, bottom, right
    d += std::string(24, '\0');        // outer colours
    d += std::string(4, '\x01');       // cell kinds
    d += std::string(30, '\0');        // cell colours and shading colour
    d += std::string(1, '\0');         // pattern
    d += std::string(1, '\0');         // alignment
    d += std::string(20, '\0');        // positions
    // The row count comes before the column count in the file, the reverse of this function's
    // arguments.
    d += be16(0) + std::string(1, (char)rows) + std::string(1, (char)columns);
    for (int i = 0; i < columns; ++i) d += be16(0) + fixed(72) + fixed(0);
    return group(0xE2, 1, d);
}
// The separators stand between cells and between rows. The last row has no row_sep of its own,
// because table_end closes cell, row and table together.
std::string cell_sep() { return group(0xDC, 22, ""); }
std::string row_sep() { return group(0xDC, 24, ""); }
std::string table_end() { return group(0xDC, 26, ""); }
// Counts the extra columns and rows, not the totals: span(1, 0) makes a cell two columns wide. It
// goes at the start of the cell it applies to, before the cell's text.
std::string span(uint16_t columns, uint16_t rows) { return group(0xE2, 2, be16(columns) + be16(rows)); }
// The items follow ten zero bytes and a length word that counts the item bytes alone.
std::string formula(const std::string& items) { return group(0xE3, 0, std::string(10, '\0') + be16((uint16_t)items.size()) + items); }

// The row and cell tokens of a trace, with the fields that tell the layout.
std::vector<std::string> table_lines(const std::string& trace)
{
    std::vector<std::string> out;
    for (const std::string& l : lines_of(trace))
        if (l.compare(0, 12, "TK_TABLE_ROW") == 0 || l.compare(0, 13, "TK_TABLE_CELL") == 0 || l.compare(0, 7, "TK_TEXT") == 0 ||
            l.compare(0, 12, "TK_TABLE_OFF") == 0)
            out.push_back(l);
    return out;
}

// The row token comes out before its cells, yet its border words depend on the spans, which the
// file stores inside the cells. The import therefore has to know the spans of a row before it puts
// out the row's first token.
TEST(MacWp3Import, TableCellSettingsComeFromTheRowScan)
{
    struct TableCase {
        const char* name;
        std::string body;
        std::vector<std::string> trace;
    };
    // In the second case the row with "c" gives two cell tokens, one for the cell carried down
    // from "a" and one for "c" itself in the next column. In the 0x80 case the first cell takes
    // both columns, so "y" gets no cell token but its text must remain. A table cut off by the end
    // gives no TK_TABLE_OFF.
    const TableCase cases[] = {
        {"first cell spans both columns",
         table_def(2, 1) + span(1, 0) + "ab" + table_end(),
         {"TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"ab\"", "TK_TABLE_OFF"}},
        {"a cell with one extra row is carried into the next row",
         table_def(2, 2) + span(0, 1) + "a" + cell_sep() + "b" + row_sep() + "c" + table_end(),
         {"TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"a\"", "TK_TABLE_CELL", "TK_TEXT \"b\"", "TK_TABLE_ROW",
          "TK_TABLE_CELL", "TK_TABLE_CELL", "TK_TEXT \"c\"", "TK_TABLE_OFF"}},
        {"a span of 0x80 columns is cut at the last column",
         table_def(2, 1) + span(0x80, 0) + "x" + cell_sep() + "y" + table_end(),
         {"TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"x\"", "TK_TEXT \"y\"", "TK_TABLE_OFF"}},
        {"separators of length 2",
         table_def(2, 2) + "a" + bytes({0xDC, 22, 0, 2, 22, 0xDC}) + "b" + bytes({0xDC, 24, 0, 2, 24, 0xDC}) + span(1, 0) + "c" +
             bytes({0xDC, 26, 0, 2, 26, 0xDC}) + "d",
         {"TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"a\"", "TK_TABLE_CELL", "TK_TEXT \"b\"", "TK_TABLE_ROW", "TK_TABLE_CELL",
          "TK_TEXT \"c\"", "TK_TABLE_OFF", "TK_TEXT \"d\""}},
        {"a definition inside an open table is ignored",
         table_def(1, 1) + "p" + table_def(3, 1) + "q" + table_end(),
         {"TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"p\"", "TK_TEXT \"q\"", "TK_TABLE_OFF"}},
        {"a table cut off by the end keeps its text",
         table_def(2, 1) + "a" + cell_sep() + "b",
         {"TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"a\"", "TK_TABLE_CELL", "TK_TEXT \"b\""}},
    };
    for (const TableCase& c : cases) {
        ConvRun run = trace_mac("macwordperfect3_import", mac3_file(c.body));
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        std::vector<std::string> names;
        // Text lines are compared whole and the others by name alone, so these cases check the
        // order of cells and not the span values; those are compared in full by the next test.
        for (const std::string& l : table_lines(run.text))
            names.push_back(l.compare(0, 7, "TK_TEXT") == 0 ? l : l.substr(0, l.find(' ')));
        EXPECT_EQ(names, c.trace) << c.name << "\n" << run.text;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
}

// The fields of the cell tokens: spans, the carried row and the lines of the row token.
TEST(MacWp3Import, SpansAndCarriedRowsInTheRecords)
{
    std::string body = table_def(2, 2) + span(1, 0) + "ab" + row_sep() + span(0, 1) + "c" + cell_sep() + "d" + row_sep() +
                       "e" + table_end();
    // three rows declared by two: the third row still gets its carried cell
    ConvRun run = trace_mac("macwordperfect3_import", mac3_file(body));
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    // The spans show as totals: the one extra row of span(0, 1) is row_span=2. In the row after
    // it, the carried cell is told apart by col_span=0x81, which is 0x80 added to its one column.
    // Each row lists two border words, hence border_bytes=4, even where one cell covers both
    // columns.
    const std::vector<std::string> expected = {
        // the first cell covers both columns: its border word has no right line
        "TK_TABLE_ROW row_flags=0x03 border_bytes=4 border=[0x0009,0x0001]",
        "TK_TABLE_CELL col_span=0x02 row_span=1",
        "TK_TEXT \"ab\"",
        // a cell of two rows: no bottom line, the last row takes the outer bottom and right lines
        "TK_TABLE_ROW row_flags=0x03 border_bytes=4 border=[0x0009,0x0909]",
        "TK_TABLE_CELL col_span=0x01 row_span=2",
        "TK_TEXT \"c\"",
        "TK_TABLE_CELL column=1 col_span=0x01 row_span=1",
        "TK_TEXT \"d\"",
        // the carried cell: no top line, followed at once by the next column's cell
        "TK_TABLE_ROW row_flags=0x03 border_bytes=4 border=[0x0108,0x0909]",
        "TK_TABLE_CELL col_span=0x81 row_span=1",
        "TK_TABLE_CELL column=1 col_span=0x01 row_span=1",
        "TK_TEXT \"e\"",
        "TK_TABLE_OFF",
    };
    EXPECT_EQ(table_lines(run.text), expected);
}

// Cell formulas: the file's postfix items in the neutral infix form of the cell token.
TEST(MacWp3Import, CellFormulas)
{
    struct FormulaCase {
        const char* name;
        std::string items;
        const char* fields;  // the cell token's formula fields as the trace shows them
    };
    // A reference is the item 8, one byte and a big-endian word. The token puts the word first and
    // both as little-endian words: 8, 1, 0, 2 becomes 40 02 00 01 00. The byte is signed, so the
    // 0x81 in r widens to 81 ff.
    const std::string p = bytes({8, 1, 0, 2}), q = bytes({8, 1, 0, 3}), r = bytes({8, 0x81, 0, 4});
    // The infix form puts 17 and 18 as brackets round an operand that is itself an operation, also
    // where the usual order of operators would not need them. For 2.5 the ten value bytes in the
    // file are zero, so the number must come from its digits: 1e, the little-endian double 00 00
    // 00 00 00 00 04 40, the length 03 00 and the text. The trace leaves off a final zero byte:
    // formula_length=11 stands beside ten bytes shown.
    const FormulaCase cases[] = {
        {"a column total alone", bytes({10}), " ext_flags=0x01 wp_formula_length=1 formula=#a1"},
        {"two references added", p + q + bytes({1}), " formula=#40020001000140030001 formula_length=11"},
        {"a product on the left is bracketed", p + q + bytes({3}) + r + bytes({1}),
         " formula=#174002000100034003000100180140040081ff formula_length=19"},
        {"a sum on the right is bracketed", p + q + r + bytes({1}) + bytes({3}),
         " formula=#400200010003174003000100014004008" "1ff18 formula_length=19"},
        {"a range", bytes({7, 1, 0, 2, 1, 0, 5}), " formula=#3002000100050001 formula_length=9"},
        {"a number", bytes({9}) + std::string(10, '\0') + bytes({3}) + "2.5",
         " formula=#1e00000000000004400300322e35 formula_length=14"},
        {"a function of two arguments", p + q + bytes({13, 2}), " formula=#0c0a400200010016400300010018 formula_length=14"},
        {"an unknown item keeps no formula", p + bytes({0x20}), ""},
        {"a cut reference keeps no formula", bytes({8, 1}), ""},
    };
    for (const FormulaCase& c : cases) {
        ConvRun run = trace_mac("macwordperfect3_import", mac3_file(table_def(1, 1) + formula(c.items) + "1" + table_end()));
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name;
        std::vector<std::string> cells;
        for (const std::string& l : table_lines(run.text))
            if (l.compare(0, 13, "TK_TABLE_CELL") == 0) cells.push_back(l);
        // Comparing the whole list also proves that there is exactly one cell. A formula that
        // can't be read takes away the formula fields only: the cell token remains with the same
        // leading fields.
        EXPECT_EQ(cells, std::vector<std::string>{"TK_TABLE_CELL flags=0x20 col_span=0x01 row_span=1" + std::string(c.fields)})
            << c.name;
    }
}

// ---- styles -------------------------------------------------------------------------------------

std::string style_on(uint8_t number, const std::string& name)
{
    // Number, name length and name follow five bytes left at zero. The group only announces the
    // style; its formatting codes come after it in the body and run up to end_of_codes.
    return group(0xDB, 1, std::string(5, '\0') + std::string(1, (char)number) + std::string(1, (char)name.size()) + name + std::string(1, '\0'));
}
// Switching off gives the number and no name, so the name in the TK_STYLE_OFF token has to be
// remembered from the matching style_on.
std::string style_off(uint8_t number) { return group(0xDB, 2, std::string(5, '\0') + std::string(1, (char)number) + std::string(5, '\0')); }
std::string open_style(uint8_t number, const std::string& name)
{
    // Laid out like style_on, but with sub-code 4: an open style has no matching off group.
    return group(0xDB, 4, std::string(5, '\0') + std::string(1, (char)number) + std::string(1, (char)name.size()) + name + std::string(1, '\0'));
}
// A group of length 2, with no data and no second length word. It marks where the codes belonging
// to a style stop and ordinary text goes on.
std::string end_of_codes() { return bytes({0xDB, 0x00, 0x00, 0x02, 0x00, 0xDB}); }
std::string bold(bool on) { return bytes({0xC3, 0x00, on ? 1 : 0, 0xC3}); }

// Does the work of trace_mac with chosen export flags, which decide whether the export side takes
// pictures or style definitions.
ConvRun trace_flags(const std::string& filter, const std::string& document, uint16_t flags)
{
    std::string in = scratch42() + "/flags.mac", out = scratch42() + "/flags.trace";
    write_file(in, document);
    ConversionRequest rq = test_request(filter, "token_trace", in, out);
    rq.export_flags_set = true;
    rq.export_flags = flags;
    // The result is filled in by hand in the form trace_file gives, so that the tests can read
    // status and text in the same way from both.
    ConvRun run;
    run.result = run_conversion(rq);
    run.status = run.result.status;
    run.text = read_file(out);
    return run;
}

TEST(MacWp3Import, Styles)
{
    // The codes after style_on belong to its start and those after style_off to its end. Each set
    // has its own end_of_codes.
    const std::string paired = style_on(1, "Head") + bold(true) + end_of_codes() + "text" + style_off(1) + bold(false) +
                               end_of_codes() + "after";
    const std::vector<std::string> in_text = {
        "TK_STYLE_ON len=5 number=1 name=\"Head\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_STYLE_CODES_END", "TK_TEXT \"text\"",
        "TK_STYLE_OFF len=4 number=1 name=\"Head\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_STYLE_CODES_END", "TK_TEXT \"after\""};
    struct StyleCase {
        const char* name;
        std::string body;
        uint16_t flags;
        std::vector<std::string> trace;
    };
    // The definition comes before the first use and already holds the codes that switch the style
    // off, although the file has them only after the styled text. The import therefore has to look
    // ahead to the style's end before it puts out TK_STYLE_ON.
    std::vector<std::string> defined = {"TK_DOC_STYLE_DEF name=\"Head\" type=0x01 number=1", "TK_ATTR_ON attr=ATTR_BOLD",
                                        "TK_DOC_STYLE_PART2 len=4", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_DOC_STYLE_DEF"};
    defined.insert(defined.end(), in_text.begin(), in_text.end());
    // A skipped style must take its codes with it: the widow/orphan group after style_on(2, "A")
    // and the one after the stray style_off leave no token. A style still open at the end is
    // closed by the import, and its definition has no second part because the file never gave any
    // codes for its end.
    const StyleCase cases[] = {
        {"first use, definitions taken: defined, then used", paired, DRV_STYLES, defined},
        {"first use, no definitions taken", paired, 0, in_text},
        {"a second number with a held name is skipped with its codes",
         style_on(1, "A") + end_of_codes() + style_on(2, "A") + group(0xD0, 13, std::string(1, '\x01')) + end_of_codes() + "x",
         0,
         {"TK_STYLE_ON len=2 number=1 name=\"A\"", "TK_STYLE_CODES_END", "TK_TEXT \"x\"", "TK_STYLE_OFF len=1 number=1 name=\"A\"",
          "TK_STYLE_CODES_END"}},
        {"an open style", open_style(3, "Body") + bold(true) + end_of_codes() + "y", 0,
         {"TK_STYLE_OPEN len=4 number=3 name=\"Body\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_STYLE_CODES_END", "TK_TEXT \"y\""}},
        {"style off with no style open is skipped", style_off(4) + group(0xD0, 13, std::string(1, '\x01')) + end_of_codes() + "z", 0,
         {"TK_TEXT \"z\""}},
        {"a style still open at the end is closed", style_on(5, "S") + end_of_codes() + "w", DRV_STYLES,
         {"TK_DOC_STYLE_DEF name=\"S\" type=0x01 number=5", "TK_DOC_STYLE_DEF", "TK_STYLE_ON len=2 number=5 name=\"S\"",
          "TK_STYLE_CODES_END", "TK_TEXT \"w\"", "TK_STYLE_OFF len=1 number=5 name=\"S\"", "TK_STYLE_CODES_END"}},
    };
    for (const StyleCase& c : cases) {
        ConvRun run = trace_flags("macwordperfect3_import", mac3_file(c.body), c.flags);
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        EXPECT_EQ(body_lines(run.text), c.trace) << c.name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
}

// ---- 2.x paragraph indent -------------------------------------------------------------------------

// A 2.x tab set of stops every 36 points from 36 points; `relative` positions count from the margin.
std::string tabs2(bool relative)
{
    // The stop at 36 points is followed by 0xF4, which is 256 - 12, so twelve more stops follow at
    // steps of 36 points. That makes 13 stops, which run from 1800 to 9000 once the left margin of
    // 1200 is added. The third byte of the data selects relative positions.
    return group(0xD0, 4, std::string(1, '\0') + "\xFF" + std::string(1, relative ? '\x01' : '\0') + std::string(1, '\0') +
                              fixed(36) + "\xF4" + fixed(36) + "\xFF");
}
// Two fixed-point values, of which the second is the indent; the first is left at zero.
std::string indent2(uint32_t points) { return group(0xD0, 12, fixed(0) + fixed(points)); }

TEST(MacWp2Import, ParagraphIndentBecomesTabs)
{
    // Writes the expected tab-set line, padded with 65535 to the 40 slots that the trace prints.
    auto stops = [](std::initializer_list<int> list) {
        std::string out = "TK_PAGEFMT_TAB_SET pos=[";
        int n = 0;
        for (int v : list) out += (n++ ? "," : "") + std::to_string(v);
        for (; n < 40; ++n) out += ",65535";
        return out + "] base=0x04b0";
    };
    // The position in these tabs is the indent itself, not the stop that is reached: 108 points
    // are 1800 units. All tabs of one indent therefore look the same.
    const std::string tab = "TK_TAB current=1800 target=1800";
    struct IndentCase {
        const char* name;
        std::string body;
        std::vector<std::string> trace;
    };
    // An indent of 108 points needs three tabs at stops 36 points apart. One of 90 points is 1500
    // units, or 2700 with the margin, and falls between the stops at 2400 and 3000; it is inserted
    // there as the third stop and reached by three tabs. Setting the indent to 0 must put the old
    // stops back and give no tabs before "c".
    const IndentCase cases[] = {
        {"an indent on a stop: tabs to it, again after each hard return",
         tabs2(true) + indent2(108) + "a" + group(0xDC, 2, "") + "b",
         {stops({1800, 2400, 3000, 3600, 4200, 4800, 5400, 6000, 6600, 7200, 7800, 8400, 9000}),
          stops({1800, 2400, 3000, 3600, 4200, 4800, 5400, 6000, 6600, 7200, 7800, 8400, 9000}), tab, tab, tab, "TK_TEXT \"a\"",
          "TK_HARD_RETURN", tab, tab, tab, "TK_TEXT \"b\""}},
        {"an indent between stops is inserted, and removed by the next",
         tabs2(true) + indent2(90) + indent2(0) + "c",
         {stops({1800, 2400, 3000, 3600, 4200, 4800, 5400, 6000, 6600, 7200, 7800, 8400, 9000}),
          stops({1800, 2400, 2700, 3000, 3600, 4200, 4800, 5400, 6000, 6600, 7200, 7800, 8400, 9000}),
          "TK_TAB current=1500 target=1500", "TK_TAB current=1500 target=1500", "TK_TAB current=1500 target=1500",
          stops({1800, 2400, 3000, 3600, 4200, 4800, 5400, 6000, 6600, 7200, 7800, 8400, 9000}), "TK_TEXT \"c\""}},
    };
    for (const IndentCase& c : cases) {
        ConvRun run = trace_mac("macwordperfect2_import", mac2_file(c.body));
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        EXPECT_EQ(body_lines(run.text), c.trace) << c.name;
    }
    // Switching the tab set from relative to absolute moves the indent by the left margin.
    ConvRun run = trace_mac("macwordperfect2_import", mac2_file(tabs2(true) + indent2(36) + tabs2(false) + group(0xDC, 2, "") + "d"));
    std::vector<std::string> lines = body_lines(run.text);
    ASSERT_GE(lines.size(), 2u);
    // The last line is the text "d", so the one before it is the last tab of the indent. The
    // ASSERT above keeps this index inside the list.
    EXPECT_EQ(lines[lines.size() - 2], "TK_TAB current=1800 target=1800") << run.text;
}

// ---- boxes, borders and the smaller groups ------------------------------------------------------------

// A figure box of contents type `t` naming the picture `pict`, with a caption.
std::string figure(uint8_t t, uint16_t pict, const std::string& caption = "")
{
    // The contents type and the picture id are set by the caller; the other fields repeat the
    // layout used for the box above. The caption is preceded by its length, and a final zero word
    // follows it even when the caption is empty.
    return group(0xDA, 0, std::string(8, '\0') + be16(1) + std::string(4 + 2 + 4, '\0') + fixed(72) + fixed(72) +
                              std::string(20, '\0') + std::string(1, (char)t) + std::string(1, '\0') + be16(pict) +
                              fixed(0) + fixed(0) + fixed(72) + fixed(36) + std::string(9 + 1, '\0') +
                              be16((uint16_t)caption.size()) + caption + be16(0));
}

std::string hex_of(const std::string& data)
{
    std::string hex;
    for (unsigned char c : data) {
        static const char* D = "0123456789abcdef";
        hex += D[c >> 4];
        hex += D[c & 15];
    }
    return hex;
}

// A picture ImageMagick wrote reaches the export side unchanged; a missing one leaves the box alone.
TEST(MacWp3Import, RealPictureOfTheResourceFork)
{
    std::string pict = read_file(sample("dot.pict"));
    ASSERT_GT(pict.size(), 100u);
    // Resource 7 is in the fork and 8 is not. Text after each box shows that the import goes on
    // past both.
    std::string doc = mac3_file(figure(1, 7) + "x" + figure(1, 8) + "y", {{"PICT", 7, pict}});
    ConvRun run = trace_flags("macwordperfect3_import", doc, DRV_PICTURES);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    // The position is kept for two uses: to look for a second picture token, and to start
    // collecting the dump after the first.
    size_t first = run.text.find("TK_DOC_PICTURE");
    ASSERT_NE(first, std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("TK_DOC_PICTURE", first + 1), std::string::npos) << "the missing picture is offered";
    // The stream's bytes follow the token as "  | hex" lines.
    std::string dumped;
    // A longer stream is spread over several dump lines, so they are joined before the comparison.
    // As just one picture was offered, all the dump lines after the token belong to it.
    for (const std::string& l : lines_of(run.text.substr(first)))
        if (l.compare(0, 4, "  | ") == 0) dumped += l.substr(4);
    EXPECT_EQ(dumped, hex_of(pict));
    EXPECT_NE(run.text.find("TK_DOC_PICTURE stream=148 count=1 format=736"), std::string::npos) << run.text;
    std::vector<std::string> texts;
    for (const std::string& l : body_lines(run.text))
        if (l.compare(0, 7, "TK_TEXT") == 0) texts.push_back(l);
    EXPECT_EQ(texts, (std::vector<std::string>{"TK_TEXT \"x\"", "TK_TEXT \"y\""}));
    EXPECT_EQ(run.result.streams_left, 0u);
}

// Box options are put before the kind's first box and again only after they change.
TEST(MacWp3Import, BoxOptionsAndBorders)
{
    std::string options = group(0xD2, 5, std::string(6, '\0') + bytes({1, 0}) + fixed(12));
    std::string borders = group(0xDF, 4, std::string(4, '\0'));
    // Four figures: the second follows with nothing changed and must not repeat the options, while
    // the third and fourth each follow a group that changes them. That gives three options tokens
    // in all.
    std::string body = figure(0, 0, "cap") + figure(0, 0) + options + figure(0, 0) + borders + figure(0, 0);
    ConvRun run = trace_mac("macwordperfect3_import", mac3_file(body));
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> opts, names;
    for (const std::string& l : body_lines(run.text)) {
        names.push_back(l.substr(0, l.find(' ')));
        if (l.compare(0, 18, "TK_DEF_FIGURE_OPTS") == 0) opts.push_back(l);
    }
    // Each box puts out TK_BOX_FIGURE twice, at its start and at its end, and a caption is
    // bracketed in the same way by TK_MARK_CAPTION.
    const std::vector<std::string> expected = {
        "TK_DEF_FIGURE_OPTS", "TK_BOX_FIGURE", "TK_MARK_CAPTION", "TK_TEXT", "TK_MARK_CAPTION", "TK_BOX_FIGURE",
        "TK_BOX_FIGURE",      "TK_BOX_FIGURE", "TK_DEF_FIGURE_OPTS", "TK_BOX_FIGURE", "TK_BOX_FIGURE",
        "TK_DEF_FIGURE_OPTS", "TK_BOX_FIGURE", "TK_BOX_FIGURE"};
    EXPECT_EQ(names, expected) << run.text;
    // The 12 points from the options group are 200 units and show as carried_4=0x00c8. They stay
    // after the border group, which takes away only the border=0x0021 field.
    const std::vector<std::string> expected_options = {
        "TK_DEF_FIGURE_OPTS len=1 border=0x0021 outside_spacing=[150,150,150,150] caption_number=\"1\"",
        "TK_DEF_FIGURE_OPTS len=1 numbering=35 border=0x0021 carried_4=0x00c8 outside_spacing=[150,150,150,150] caption_number=\"1\"",
        // border settings without data: no lines, the default spacing
        "TK_DEF_FIGURE_OPTS len=1 numbering=35 carried_4=0x00c8 outside_spacing=[150,150,150,150] caption_number=\"1\""};
    EXPECT_EQ(opts, expected_options);
}

TEST(MacWpImport, SmallerGroups)
{
    // In the date row, 5 counts the template's five bytes; 4, 1 and 7 are turned into 2, 1 and 5
    // while the slashes are kept. The spacing of 6 and 12 points becomes 100 and 200. Margins of
    // 306 points each add up to 612 points, or 8.5 inches, which leaves no text width to measure a
    // hyphenation zone against, so that group gives no token. A list name of 200 characters is cut
    // at 79, and the text after the group must still be read.
    const Case cases3[] = {
        {"date template", group(0xD8, 0, bytes({0, 5, 4, '/', 1, '/', 7})), {"TK_DISP_DATE tmpl=\"2/1/5\""}, ST_OK},
        {"language that matches no row", group(0xD3, 17, std::string(4, '\0') + be32(0x12345678)),
         {"TK_SET_LANGUAGE code=\"XX\""}, ST_OK},
        {"language", group(0xD3, 17, std::string(4, '\0') + be32(0x00010101)), {"TK_SET_LANGUAGE code=\"FR\""}, ST_OK},
        {"list definition", group(0xD7, 2, bytes({0x10, 1, 2, 3, 4, 5, 4}) + "List"),
         {"TK_GEN_DEFINE len=4 kind=0x10 numbering=#0102030405 concordance=\"List\""}, ST_OK},
        {"list name longer than its field", group(0xD7, 2, bytes({0x10, 1, 2, 3, 4, 5, 200}) + std::string(200, 'n')) + "k",
         {"TK_GEN_DEFINE len=79 kind=0x10 numbering=#0102030405 concordance=\"" + std::string(79, 'n') + "\"", "TK_TEXT \"k\""}, ST_OK},
        {"reference", group(0xD7, 7, bytes({1, 3}) + "tgt" + bytes({4}) + "page"),
         {"TK_GEN_REFERENCE kind=0x01 target=\"tgt\" shown=\"page\""}, ST_OK},
        {"reference target", group(0xD7, 8, bytes({3}) + "tgt"), {"TK_GEN_TARGET len=3 data=\"tgt\""}, ST_OK},
        {"paragraph number", group(0xD8, 1, std::string(18, '\x02')), {"TK_DISP_PARANUM level=0x02"}, ST_OK},
        {"merge code with a text, then a deletable return", group(0xDE, 1, bytes({4, 0, 4}) + "name") + group(0xDC, 4, ""),
         {"TK_MERGE_FIELD", "TK_TEXT \"name~\"", "TK_HARD_RETURN", "TK_DELETABLE_RETURN"}, ST_OK},
        {"paragraph spacing is put again after a hard return",
         group(0xD0, 9, std::string(9, '\0') + "\x01" + fixed(6) + fixed(12)) + "a" + group(0xDC, 2, "") + "b",
         {"TK_MARK_PARA_SPACING before=100 after=200", "TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_MARK_PARA_SPACING before=100 after=200",
          "TK_TEXT \"b\""}, ST_OK},
        {"hyphenation zone with no text width", group(0xD0, 1, fixed(0) + fixed(0) + fixed(306) + fixed(306)) +
             group(0xD0, 3, fixed(0) + fixed(0) + fixed(36) + fixed(18)), {"TK_PAGEFMT_LR_MARGINS left=5100 right=5100"}, ST_OK},
        {"paragraph border without settings", group(0xDF, 1, std::string(4, '\0')), {"TK_MARK_BORDER kind=1"}, ST_OK},
        {"watermark that is not on is dropped", group(0xD5, 4, std::string(7, '\0') + std::string(1, '\0') + be16(0) + std::string(4, '\0')) + "m",
         {"TK_TEXT \"m\""}, ST_OK},
    };
    for (const Case& c : cases3) {
        ConvRun run = trace_mac("macwordperfect3_import", mac3_file(c.body));
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        EXPECT_EQ(body_lines(run.text), c.trace) << c.name;
    }
    // 2.x: its own face names; a merge text is not followed by a return; a deletable return is a hard one.
    ConvRun run = trace_mac("macwordperfect2_import", mac2_file(group(0xD1, 1, std::string(12, '\0') + "\x08" "New York") +
                                                                 group(0xDE, 1, bytes({4, 0, 4}) + "name") + group(0xDC, 4, "")));
    // The font change from the body is kept because body_lines drops the start tokens up to the
    // first font change only. The one TK_HARD_RETURN comes from the deletable return; in the 3.x
    // case above, the merge text brings a hard return of its own and TK_DELETABLE_RETURN follows.
    const std::vector<std::string> expected = {
        "TK_FONT_CHANGE point_size=600 face_name=\"cg times\" family=0x10 output_name=\"Times New Roman\" flags=0x04",
        "TK_MERGE_FIELD", "TK_TEXT \"name~\"", "TK_HARD_RETURN"};
    EXPECT_EQ(body_lines(run.text), expected);
}

}  // namespace
