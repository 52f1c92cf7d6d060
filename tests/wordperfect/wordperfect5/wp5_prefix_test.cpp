// wp5_prefix_test.cpp - WordPerfect 5.x import, header and prefix: checks, index walk, packets,
// fonts, pictures and styles, as token traces; damaged prefixes end with a status, never a hang.
#include <gtest/gtest.h>

#include "formats.h"
#include "wp5_test_util.h"

namespace {

// Compares the start of the line, so a token name finds its line whatever fields follow.
bool has_line(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& l : lines)
        if (l.compare(0, start.size(), start) == 0) return true;
    return false;
}

// Gives the first match, or an empty string when there is none. A search for a field in that empty
// string finds nothing, so a missing token fails the caller's check and prints as an empty line.
std::string find_line(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& l : lines)
        if (l.compare(0, start.size(), start) == 0) return l;
    return "";
}

// A 5.1 font change: descriptor fields, entry index, font number, point size, style.
std::string font_change(uint16_t type_bits, uint8_t family, uint8_t style, uint8_t entry, uint16_t number,
                        uint16_t point)
{
    // The content comes to 31 bytes: type bits at 13, family at 15, entry index at 25, font number
    // at 26, point size at 28. The style is written twice, at 16 and again as the last byte.
    std::string c = bytes({0});
    for (int i = 0; i < 6; ++i) c += le16(i == 1 ? 120 : 0);
    c += le16(type_bits) + bytes({family, style, 0, 0}) + le16(0) + bytes({0, 0, 0, 0, entry}) + le16(number) +
         le16(point) + bytes({style});
    return wp5_group(0xD1, 1, c);
}

std::string font_entry(uint16_t name_offset, uint16_t number, uint16_t type_bits, uint8_t family, uint16_t point)
{
    // One entry is 86 bytes, with the name offset at 18, the number at 21, the type bits at 35,
    // the family at 37 and the point size at 47. Entries are joined without a gap in the packet,
    // so a change of this size would shift all entries after the first.
    std::string e(18, '\0');
    e += le16(name_offset) + bytes({0}) + le16(number);
    for (int i = 0; i < 6; ++i) e += le16(0);
    e += le16(type_bits) + bytes({family, 0, 0, 0}) + le16(0) + bytes({0, 0, 0, 0}) + le16(point) + bytes({0});
    e += std::string(36, '\0');
    return e;
}

std::string style_packet(const std::string& name, uint8_t number, const std::string& p1, const std::string& p2,
                         const std::string& p3)
{
    // The name must not be longer than 21 characters: the subtraction is unsigned and would wrap
    // to a huge count.
    std::string h = name + std::string(21 - name.size(), '\0');
    h += bytes({0}) + std::string(55, '\0') + bytes({number});
    // The header ends at byte 88. It holds the lengths of the three parts at 78, 82 and 86, with
    // the words 1 and 2 between them, and the parts follow in the same order.
    h += le16((uint16_t)p1.size()) + le16(1) + le16((uint16_t)p2.size()) + le16(2) + le16((uint16_t)p3.size());
    return h + p1 + p2 + p3;
}

// Each refusal says why, in the words the user reads after the file's name.
TEST(Wp5Prefix, HeaderChecks)
{
    Wp5Doc good;
    good.body = "ok";
    std::string file = wp5_file(good);
    std::string six = file;
    six[10] = 2;  // major version 2: WordPerfect 6
    // The damaged files are patched or cut copies of the good one. Bytes 4 to 7 hold the offset of
    // the text, so setting it to 100000 and cutting the file to 30 bytes both leave it pointing
    // past the end and give the same message. A cut at 10 bytes is caught earlier, as the 16-byte
    // header is not whole.
    struct {
        const char* name;
        std::string file;
        uint16_t status;
        const char* why;
    } cases[] = {
        {"5.1 document", file, ST_OK, ""},
        {"minor version 2", [&] { Wp5Doc d = good; d.minor = 2; return wp5_file(d); }(), ST_BAD_FORMAT,
         "a WordPerfect version this import does not read (only 5.0 and 5.1)"},
        {"WordPerfect 6", six, ST_BAD_FORMAT, "a WordPerfect 6 document: use --from wordperfect6_import"},
        {"not WordPerfect", "\xFFWPD" + file.substr(4), ST_BAD_FORMAT,
         "no WordPerfect prefix (the file does not start with FF 'WPC')"},
        {"file type 0x2C", [&] { Wp5Doc d = good; d.file_type = 0x2C; return wp5_file(d); }(), ST_BAD_FORMAT,
         "a WordPerfect file that is not a document (a macro, a printer or another kind of file)"},
        {"encrypted", [&] { Wp5Doc d = good; d.key = 0x2076; return wp5_file(d); }(), ST_PROTECTED,
         "is password-protected (encrypted or locked)"},
        {"header cut short", file.substr(0, 10), ST_BAD_FORMAT, "it ends inside its 16-byte prefix"},
        {"document offset past the end", file.substr(0, 4) + le32(100000) + file.substr(8), ST_BAD_FORMAT,
         "its prefix names a start of the text outside the file"},
        {"index cut short", file.substr(0, 30), ST_BAD_FORMAT, "its prefix names a start of the text outside the file"},
    };
    for (auto& c : cases) {
        TraceRun run = wp5_trace_bytes(c.file);
        EXPECT_EQ(run.status, c.status) << c.name;
        if (c.status != ST_OK) {
            // A refusal has to come before the first token, or the export side would have begun a
            // document for a file that is then turned down.
            EXPECT_EQ(run.result.tokens, 0u) << c.name;
            // The engine's own words for a password-protected file follow the file's name.
            if (c.status == ST_PROTECTED) EXPECT_NE(run.result.message.find(c.why), std::string::npos) << c.name;
            else EXPECT_EQ(run.result.message, c.why) << c.name;
        }
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
    }
}

TEST(Wp5Prefix, IndexWalkIsBounded)
{
    Wp5Doc doc;
    doc.body = "body";
    doc.packets.push_back({3, "ab"});
    std::string file = wp5_file(doc);
    // The only block points back at itself, and a second entry's packet lies outside the file.
    std::string looped = file;
    // The index block starts at 16 and the offset of the next block is at 22. Setting that to 16
    // sends the walk back to the entries it has just read, for ever if nothing stops it.
    looped.replace(16 + 6, 4, le32(16));
    // Entries are 10 bytes: a type word, a length and an offset. The first is at 26 and this one
    // at 36. It has type 3 like the good entry, so that its packet is wanted, but claims 50 bytes
    // at 90000.
    looped.replace(16 + 20, 10, le16(3) + le32(50) + le32(90000));
    TraceRun run = wp5_trace_bytes(looped);
    EXPECT_EQ(run.status, ST_OK);
    // The initial codes appear as one opening and one closing token, which shows that the looping
    // block was used once.
    EXPECT_EQ(trace_lines(run.trace), (std::vector<std::string>{"TK_DOC_INITIAL_CODES", "TK_TEXT \"ab\"",
                                                                "TK_DOC_INITIAL_CODES", "TK_TEXT \"body\""}));
    // The packet past the end is reported, once.
    ASSERT_EQ(run.result.losses.size(), 1u);
    EXPECT_EQ(run.result.losses[0].kind, (Status)ST_BAD_FORMAT);
    EXPECT_EQ(run.result.losses[0].count, 1u);
    // The undamaged file reports no loss, so the one above comes from the patched index.
    EXPECT_TRUE(wp5_trace_bytes(file).result.losses.empty());
    // An entry of type 0 ends the walk: no packet is read.
    std::string ended = file;
    // This is the type word of the first entry, at 26. Its length and offset still describe a good
    // packet, so the type alone must stop the walk.
    ended.replace(16 + 10, 2, le16(0));
    EXPECT_EQ(trace_lines(wp5_trace_bytes(ended).trace), (std::vector<std::string>{"TK_TEXT \"body\""}));
}

TEST(Wp5Prefix, Packets)
{
    // A packet of length 0 still gives both tokens of the bracket, with nothing between them.
    Wp5Doc empty_codes;
    empty_codes.packets.push_back({3, ""});
    empty_codes.body = "x";
    EXPECT_EQ(trace_lines(wp5_trace_bytes(wp5_file(empty_codes)).trace),
              (std::vector<std::string>{"TK_DOC_INITIAL_CODES", "TK_DOC_INITIAL_CODES", "TK_TEXT \"x\""}));

    Wp5Doc summary;
    // The fields are ended by zero bytes and taken in order. The literal is split after \x0D
    // because the B would otherwise be read as another hex digit. That carriage return comes out
    // as a space, so the author is "Author B".
    summary.packets.push_back({1, "Jan 1" + std::string(1, '\0') + "short name" + std::string(1, '\0') + "Subject" +
                                      std::string(1, '\0') + "Author\x0D" "B" + std::string(1, '\0')});
    std::string line = trace_lines(wp5_trace_bytes(wp5_file(summary)).trace).at(0);
    EXPECT_NE(line.find("created=\"Jan 1\" title=\"short name\" subject=\"Subject\" author=\"Author B\""),
              std::string::npos)
        << line;

    Wp5Doc binding;
    // A flag byte and a zero byte, then three words: 124 and 120 are carried at their offsets 2
    // and 4, and 600 becomes the gutter.
    binding.packets.push_back({6, bytes({3, 0}) + le16(124) + le16(120) + le16(600)});
    EXPECT_EQ(trace_lines(wp5_trace_bytes(wp5_file(binding)).trace),
              (std::vector<std::string>{"TK_DOC_BINDING flags=0x03 carried_2=124 carried_4=120 gutter=600"}));
}

TEST(Wp5Prefix, FontNames)
{
    // No font table and no typeface descriptor: the face name is made from the font's class.
    Wp5Doc plain;
    plain.body = font_change(0x0080, 0x00, 0x90, 0, 0, 600);
    std::string line = trace_lines(wp5_trace_bytes(wp5_file(plain)).trace).at(0);
    EXPECT_NE(line.find("face_name=\"Times New Roman Bold  (TT)\""), std::string::npos) << line;

    // The entry index names an item with another font number; a later item matches the metrics.
    Wp5Doc table;
    // The length is given because the text holds zero bytes. "Helv" and its zero take 5 bytes, so
    // "Times" starts at 5, the name offset of the second entry below.
    table.packets.push_back({7, std::string("Helv\0Times\0", 11)});
    table.packets.push_back({15, font_entry(0, 5, 0x1111, 0x10, 600) + font_entry(5, 9, 0x0080, 0x10, 600)});
    // Entry 0 has number 5, not the 7 asked for, and other type bits. Entry 1 has number 9, also
    // not 7, but its type bits 0x0080, family 0x10 and size 600 agree, so its name is taken.
    table.body = font_change(0x0080, 0x10, 0x00, 0, 7, 600);
    line = trace_lines(wp5_trace_bytes(wp5_file(table)).trace).at(0);
    EXPECT_NE(line.find("face_name=\"Times\""), std::string::npos) << line;
}

TEST(Wp5Prefix, Pictures)
{
    Wp5Doc doc;
    // A count, then all the lengths, then all the data.
    doc.packets.push_back({8, le16(2) + le32(100) + le32(200) + std::string(100, 'p') + std::string(200, 'q')});
    std::string file = wp5_file(doc);
    std::vector<std::string> with = trace_lines(wp5_trace_bytes(file, TraceOptions{0, true, DRV_PICTURES}).trace);
    std::string pic = find_line(with, "TK_DOC_PICTURE");
    EXPECT_NE(pic.find("count=2 format=725"), std::string::npos) << pic;
    // The stream is the packet without its count word: two lengths of 4 bytes and 300 bytes of
    // data make 308.
    EXPECT_NE(pic.find("stream=308"), std::string::npos) << pic;
    // The last option is what the target takes. With 0 the same file must give no picture token.
    EXPECT_FALSE(has_line(trace_lines(wp5_trace_bytes(file, TraceOptions{0, true, 0}).trace), "TK_DOC_PICTURE"));
    // Lengths that claim more than the file holds: the packet is skipped, nothing is copied.
    Wp5Doc damaged;
    damaged.packets.push_back({8, le16(1) + le32(0x7FFFFFF0) + "wpg"});
    TraceRun run = wp5_trace_bytes(wp5_file(damaged), TraceOptions{0, true, DRV_PICTURES});
    // A picture that cannot be read costs that picture and not the document: the status stays
    // ST_OK and the loss is listed.
    EXPECT_EQ(run.status, ST_OK);
    EXPECT_FALSE(has_line(trace_lines(run.trace), "TK_DOC_PICTURE"));
    ASSERT_EQ(run.result.losses.size(), 1u);
    EXPECT_EQ(run.result.losses[0].kind, (Status)ST_OBJECT_FAILED);
}

TEST(Wp5Prefix, Objects)
{
    // A 6-byte header whose last word is the number of objects. Each object is a name with a
    // 2-byte length, then data with a 4-byte length.
    std::string objects = bytes({1, 0}) + le16(4) + le16(2);
    objects += le16(3) + "one" + le32(5) + "12345";
    objects += le16(2) + "tw" + le32(1) + "x";
    Wp5Doc doc;
    doc.packets.push_back({21, objects});
    std::string file = wp5_file(doc);
    std::vector<std::string> with = trace_lines(wp5_trace_bytes(file, TraceOptions{0, true, DRV_OBJECTS}).trace);
    std::string obj = find_line(with, "TK_DOC_OBJECT");
    // The header is not part of the stream: the first object takes 2 + 3 + 4 + 5 = 14 bytes and
    // the second 2 + 2 + 4 + 1 = 9, together 23.
    EXPECT_NE(obj.find("stream=23"), std::string::npos) << obj;
    EXPECT_NE(obj.find("count=2"), std::string::npos) << obj;
    // A target that takes no objects (a 5.0 file): they are left out and reported.
    TraceRun without = wp5_trace_bytes(file, TraceOptions{0, true, 0});
    EXPECT_FALSE(has_line(trace_lines(without.trace), "TK_DOC_OBJECT"));
    ASSERT_EQ(without.result.losses.size(), 1u);
    EXPECT_EQ(without.result.losses[0].kind, (Status)ST_OBJECT_FAILED);
    // The loss counts the objects, not the packet that holds them.
    EXPECT_EQ(without.result.losses[0].count, 2u);
    // An object that runs past its packet: nothing is handed over, and that is reported.
    Wp5Doc damaged;
    // The object claims 500 bytes of data where 2 are left in the packet.
    damaged.packets.push_back({21, bytes({1, 0}) + le16(4) + le16(1) + le16(3) + "one" + le32(500) + "12"});
    TraceRun run = wp5_trace_bytes(wp5_file(damaged), TraceOptions{0, true, DRV_OBJECTS});
    EXPECT_EQ(run.status, ST_OK);
    EXPECT_FALSE(has_line(trace_lines(run.trace), "TK_DOC_OBJECT"));
    EXPECT_EQ(run.result.losses.size(), 1u);
}

// A 5.1 document with objects written for a 5.0 target, which takes none: the objects are reported.
TEST(Wp5Prefix, ObjectsIntoAFiveZeroFileAreReported)
{
    std::string objects = bytes({1, 0}) + le16(4) + le16(1) + le16(3) + "one" + le32(5) + "12345";
    Wp5Doc doc;
    doc.body = "text";
    doc.packets.push_back({21, objects});
    std::string dir = scratch_dir("wp5_objects50");
    write_file(dir + "/in.wp", wp5_file(doc));
    for (uint16_t format : {FMT_WP51, FMT_WP50}) {
        // Runs the real import and export instead of the trace, so the export side's own format
        // decides whether objects are taken. Both rounds read the same input and write to the same
        // output name.
        ConversionRequest rq = test_request("wordperfect5_import", "wordperfect5_export", dir + "/in.wp", dir + "/out.wp");
        rq.export_format = format;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.status, (Status)ST_OK) << format;
        // The 5.1 target is the control: the same document must lose nothing there.
        EXPECT_EQ(r.losses.size(), format == FMT_WP50 ? 1u : 0u) << format;
    }
}

TEST(Wp5Prefix, StyleDefinitions)
{
    Wp5Doc doc;
    // The style of type 257 is added before that of type 256, yet the expected trace has 256
    // first: the definitions come out by packet type.
    doc.packets.push_back({257, style_packet("Second", 1, "b", "", "")});
    // The literal is split because the F of "First" would otherwise count as a digit of the hex
    // escape.
    doc.packets.push_back({256, style_packet("\x7F" "First", 0, "a", "c", "")});
    Wp5Packet bad = {258, style_packet("Bad", 2, "z", "", "")};
    // The 88-byte header and one byte of text need 89 bytes, but the index says 88. The part
    // lengths no longer fit the packet, and the whole style is expected to be missing from the
    // trace.
    bad.length_override = (uint32_t)bad.data.size() - 1;
    doc.packets.push_back(bad);
    std::string file = wp5_file(doc);
    std::vector<std::string> lines = trace_lines(wp5_trace_bytes(file, TraceOptions{0, true, DRV_STYLES}).trace);
    // TK_DOC_STYLE_PART2 separates the first two parts and appears just for "First", whose second
    // part has text. Its number is 0 and is not printed, while "Second" shows number=1.
    std::vector<std::string> expected = {"TK_DOC_STYLE_DEF name=\"\\x7fFirst\"", "TK_TEXT \"a\"", "TK_DOC_STYLE_PART2",
                                         "TK_TEXT \"c\"", "TK_DOC_STYLE_DEF",
                                         "TK_DOC_STYLE_DEF name=\"Second\" number=1", "TK_TEXT \"b\"",
                                         "TK_DOC_STYLE_DEF"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(trace_lines(wp5_trace_bytes(file, TraceOptions{0, true, 0}).trace), std::vector<std::string>{});
}

// The initial font's record is cleared in full: nothing of its typeface fields is left for the next token.
TEST(Wp5Prefix, InitialFontLeavesNothingBehind)
{
    // These fields fill the first 50 bytes of the packet, and the font's key follows them
    // directly.
    std::string font12 = std::string("Printer", 7) + std::string(30, '\0') + "PRINTER.PRS" + std::string(2, '\0');
    std::string key;
    for (int i = 0; i < 7; ++i) key += le16(i == 0 ? 1200 : 0);
    key += bytes({0, 0, 0, 0}) + le16(0) + bytes({0, 0, 0, 0});
    // The 24-byte key, the size 1200 and the zero byte are the same values that begin the typeface
    // record below, so the font and the typeface agree.
    font12 += key + std::string(13, '\0') + le16(1200) + bytes({0});
    std::string typeface = key + le16(1200) + bytes({0});   // the 27-byte key
    typeface += le16(1) + le16(2) + le16(3) + le16(4) + le16(5) + le16(0x0911) + bytes({7});
    typeface += std::string(9, '\0') + le16(10);
    for (int i = 0; i < 59; ++i) typeface += le16((uint16_t)('A' + i % 26));
    typeface += le16(0x1234);
    Wp5Doc doc;
    // The leading word is the length of the record and must match what was built: 27 for the key,
    // 13 up to the byte 7, 11 more, 118 for the 59 letters and 2 for the last word make 171.
    doc.packets.push_back({48, le16(171) + typeface});
    doc.packets.push_back({12, font12});
    doc.packets.push_back({3, ""});
    std::vector<std::string> lines = trace_lines(wp5_trace_bytes(wp5_file(doc)).trace);
    ASSERT_EQ(lines.size(), 3u) << wp5_trace_bytes(wp5_file(doc)).trace;
    // The last word of the record arrives in the token's last typeface field, so the typeface was
    // found and read to its end.
    EXPECT_NE(lines[0].find("typeface_tail=0x1234"), std::string::npos) << lines[0];
    // Compares the whole line, not its start: a field left over from the font would be printed
    // after the name and fail here.
    EXPECT_EQ(lines[1], "TK_DOC_INITIAL_CODES");
}

}  // namespace
