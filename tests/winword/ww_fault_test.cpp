// ww_fault_test.cpp - Word for Windows 1.x / 2.x: regressions of faults found by review, each with
// the smallest input that showed it (fields that swallowed the text after them, pictures read
// through a closed stream, picture positions of runs moved to a later character page, table and
// font records written one byte short).
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conv.h"
#include "ww_test_util.h"

namespace {

std::string field(const std::string& instr, const std::string& result)
{
    return std::string("\x13") + instr + (result.empty() ? "" : "\x14" + result) + "\x15";
}

// The text, character and field tokens of a trace, in order.
std::vector<std::string> body(const std::string& trace)
{
    std::vector<std::string> out;
    for (const std::string& l : ww_only(trace, {"TK_TEXT", "TK_EXT_CHAR", "TK_MISC_COMMENT", "TK_DISP", "TK_PAGE_NUMBER", "TK_HARD_RETURN"}))
        out.push_back(l);
    return out;
}

// An IF or SKIPIF field puts its instruction and its result inside a comment; the text after the
// field is text again. A field nested in a dropped result (a DATE's) is dropped with it.
TEST(WwFieldFaults, TextAfterCommentAndDroppedResultFieldsIsKept)
{
    struct Case {
        const char* name;
        int generation;
        std::string fields;
        std::vector<std::string> expected;
    };
    const std::string open = "TK_MISC_COMMENT len=1 value=0x01", close = "TK_MISC_COMMENT len=1";
    std::vector<Case> cases = {
        {"if with result", 2, field(" IF 1 = 1 \"yes\" \"no\" ", "yes"),
         {open, "TK_TEXT \" IF 1 = 1 \\\"yes\\\" \\\"no\\\" \"", "TK_TEXT \"yes\"", close}},
        {"if without result", 2, field(" IF 1 = 2 \"a\" ", ""), {open, "TK_TEXT \" IF 1 = 2 \\\"a\\\" \"", close}},
        {"skipif", 2, field(" SKIPIF 1 = 1 ", "x"), {open, "TK_TEXT \" SKIPIF 1 = 1 \"", "TK_TEXT \"x\"", close}},
        {"two if fields", 2, field(" IF a ", "1") + "mid" + field(" IF b ", "2"),
         {open, "TK_TEXT \" IF a \"", "TK_TEXT \"1\"", close, "TK_TEXT \"mid\"", open, "TK_TEXT \" IF b \"",
          "TK_TEXT \"2\"", close}},
        {"if with a field in its result", 2, field(" IF 1 = 1 ", "a" + field(" PAGE ", "3") + "b"),
         {open, "TK_TEXT \" IF 1 = 1 \"", "TK_TEXT \"a{ PAGE |3}b\"", close}},
        {"date with a field in its result", 2, field(" DATE ", "16." + field(" PAGE ", "3") + "2026y"),
         {"TK_DISP_DATE len=64 tmpl=\"3 1, 4\""}},
        {"a field in an instruction", 2, field(" REF " + field(" PAGE ", "3") + " \\h ", "shown"),
         {"TK_TEXT \"3\"", "TK_TEXT \"shown\""}},
        {"1.x if", 1, field(" IF 1 = 1 \"yes\" ", "yes"),
         {open, "TK_TEXT \" IF 1 = 1 \\\"yes\\\" \"", "TK_TEXT \"yes\"", close}},
        // Code page characters of a kept instruction or result are extended characters, never
        // bytes of a text run (the run held the raw byte, past 0x7F).
        {"if with code page characters", 2, field(" IF \xE9 ", "caf\xE9!"),
         {open, "TK_TEXT \" IF \"", "TK_EXT_CHAR len=4 number=41 set=1", "TK_TEXT \" \"", "TK_TEXT \"caf\"",
          "TK_EXT_CHAR len=4 number=41 set=1", "TK_TEXT \"!\"", close}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WwDoc d;
        d.generation = c.generation;
        d.text = "Before " + c.fields + " after.\r\nNext.\r\n";
        d.paras = {{(uint32_t)(d.text.size() - 7)}, {(uint32_t)d.text.size()}};
        d.chars = {{7, 7 + (uint32_t)c.fields.size(), bytes({0x00, 0x02})}};
        WwRun run = ww_trace_bytes(c.generation == 2 ? "winword2_import" : "winword1_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::vector<std::string> want = {"TK_TEXT \"Before \""};
        want.insert(want.end(), c.expected.begin(), c.expected.end());
        want.insert(want.end(), {"TK_TEXT \" after.\"", "TK_HARD_RETURN", "TK_TEXT \"Next.\"", "TK_HARD_RETURN"});
        EXPECT_EQ(body(run.trace), want) << run.trace;
    }
}

// The stream bytes shown after the first line that starts with the prefix.
std::string stream_after(const std::string& trace, const std::string& prefix)
{
    std::string out;
    auto lines = ww_lines(trace);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, prefix.size(), prefix) != 0) continue;
        for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 4, "  | ") == 0; ++k)
            for (size_t j = 4; j + 1 < lines[k].size(); j += 2) out += (char)strtol(lines[k].substr(j, 2).c_str(), nullptr, 16);
        break;
    }
    return out;
}

// A metafile picture record: the 58-byte header (mapping mode 8) and a small metafile.
const std::string kMetafile = bytes({1, 0, 9, 0, 0, 3, 0x0C, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0});
std::string metafile_record()
{
    std::string header(58, '\0');
    header.replace(0, 4, le32((uint32_t)(58 + kMetafile.size())));
    header.replace(4, 2, le16(58));
    header.replace(6, 2, le16(8));
    header.replace(28, 2, le16(1440));
    header.replace(30, 2, le16(720));
    header.replace(32, 2, le16(1000));
    header.replace(34, 2, le16(1000));
    return header + kMetafile;
}

// Word -> Word with a picture in the main text and in a header: the importer hands each picture
// stream over and leaves it to the writer, which reads it at the figure box and writes the
// metafile's own bytes (the importer used to close the stream right after handing it over).
TEST(WwPictureFaults, WordToWordKeepsTheMetafile)
{
    for (const char* to : {"winword2_export", "winword1_export"}) {
        for (bool in_header : {false, true}) {
            SCOPED_TRACE(std::string(to) + (in_header ? " header picture" : " body picture"));
            WwDoc d;
            d.text = "Pic: \x01 end.\r\n";
            d.paras = {{(uint32_t)d.text.size()}};
            d.picture = metafile_record();
            d.picture_cp = 5;
            if (in_header) {
                d.text = "Body words.\r\n";
                d.paras = {{(uint32_t)d.text.size()}};
                d.section_codes = {bytes({128, 0x02})};
                d.header_texts = {"Head \x01 x\r\n\r\n"};
                d.picture_cp = (uint32_t)d.text.size() + 5;
            }
            std::string in = ww_scratch() + "/pic_in.doc", out = ww_scratch() + "/pic_out.doc";
            write_file(in, ww_file(d));
            ConversionResult r = run_conversion(test_request("winword2_import", to, in, out));
            ASSERT_EQ(status_low(r.status), 0) << r.message;
            EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
            WwOptions o;
            o.flags_set = true;
            o.export_flags = DRV_PICTURES;
            WwRun back = ww_trace_file(std::string(to) == "winword2_export" ? "winword2_import" : "winword1_import", out, o);
            ASSERT_EQ(back.status, 0) << back.result.message;
            EXPECT_EQ(hex(stream_after(back.trace, "TK_DOC_PICTURE")), hex(kMetafile)) << back.trace;
        }
    }
}

std::string convert_to(const std::string& from, const std::string& to, const std::string& input, const std::string& name,
                       const std::string& ext = ".doc")
{
    std::string in = ww_scratch() + "/" + name + (from == "token_script" ? ".tks" : ".in"), out = ww_scratch() + "/" + name + ext;
    write_file(in, input);
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request(from, to, in, out));
    EXPECT_EQ(status_low(r.status), 0) << r.message;
    return out;
}

uint16_t w16(const std::string& f, size_t at) { return (uint16_t)((uint8_t)f[at] | (uint8_t)f[at + 1] << 8); }
uint32_t w32(const std::string& f, size_t at) { return w16(f, at) | (uint32_t)w16(f, at + 2) << 16; }

// ---- picture and object positions on later character pages -----------------------------------------

// The script's stream lines for bytes.
std::string stream_lines(const std::string& b)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i % 32 == 0) out += "  | ";
        out += digits[(uint8_t)b[i] >> 4];
        out += digits[(uint8_t)b[i] & 15];
        if (i % 32 == 31 || i + 1 == b.size()) out += '\n';
    }
    return out;
}

// Every stream shown after a line that starts with the prefix, in order.
std::vector<std::string> streams_after(const std::string& trace, const std::string& prefix)
{
    std::vector<std::string> out;
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < trace.size(); at = nl + 1) {
        nl = trace.find('\n', at);
        if (nl == std::string::npos) nl = trace.size();
        lines.push_back(trace.substr(at, nl - at));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, prefix.size(), prefix) != 0) continue;
        std::string s;
        for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 4, "  | ") == 0; ++k)
            for (size_t j = 4; j + 1 < lines[k].size(); j += 2) s += (char)strtol(lines[k].substr(j, 2).c_str(), nullptr, 16);
        out.push_back(s);
    }
    return out;
}

struct PositionedRun {
    uint16_t page, index, page_count;  // the character page (0 the first), the run on it, its runs
    uint32_t position;                 // the picture or object position of the run's record
    size_t offset;                     // where that position lies in the file
};

// The runs of the written file's character pages whose record holds a picture or object position.
std::vector<PositionedRun> positioned_runs(const std::string& f, int generation)
{
    std::vector<PositionedRun> out;
    const size_t pic_at = generation == 1 ? 8 : 14;
    uint32_t bins = w32(f, 0xA0);
    uint16_t size = w16(f, 0xA4);
    uint16_t n = (uint16_t)((size - 4) / 6);
    for (uint16_t p = 0; p < n; ++p) {
        size_t page = (size_t)w16(f, bins + 4u * (n + 1) + 2u * p) * 512;
        if (page + 512 > f.size()) break;
        uint8_t count = (uint8_t)f[page + 511];
        for (uint8_t i = 0; i < count; ++i) {
            size_t off = 2u * (uint8_t)f[page + 4u * (count + 1) + i];
            if (!off || (uint8_t)f[page + off] < pic_at + 4) continue;
            uint32_t pos = w32(f, page + off + 1 + pic_at);
            if (pos) out.push_back({p, i, count, pos, page + off + 1 + pic_at});
        }
    }
    return out;
}

// A small metafile of its own for each number: the header, a text colour record and the end record.
std::string numbered_metafile(int i)
{
    return bytes({1, 0, 9, 0, 0, 3, 17, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9, 2, i, 0x40, 0x80, 0, 3, 0, 0, 0, 0, 0});
}

// An object of the stream handed over: its name, its length, the class header and its own bytes.
std::string numbered_object(int i)
{
    std::string data = bytes({1, 5, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0}) + std::string("Paint\0", 6) + "OB" + std::to_string(10 + i);
    return le16(6) + std::string("obj") + std::to_string(10 + i) + std::string("\0", 1) + le32((uint32_t)data.size()) + data;
}

// Runs enough to fill the first character pages, then pictures (or, in Word 2, objects after one
// picture) in a row, so that runs with positions move to later pages, some because they no longer
// fit the page before. Every position is the file position of its record: the record is found
// there, each in order, and the import reads every picture or object back. (A run moved to the
// next page used to get the picture area's position added a second time.)
TEST(WwPictureFaults, PositionsOnLaterCharacterPagesPointAtTheirRecords)
{
    const int kItems = 40;
    struct Case {
        const char* exporter;
        int generation;
        bool objects;
    };
    for (const Case& c : {Case{"winword2_export", 2, false}, Case{"winword1_export", 1, false}, Case{"winword2_export", 2, true}}) {
        SCOPED_TRACE(std::string(c.exporter) + (c.objects ? " objects" : " pictures"));
        const size_t hsize = c.generation == 1 ? 46 : 58;
        bool moved = false;  // a run with a position moved to a page after a page not full
        for (int prefix = 0; prefix < 4; ++prefix) {
            SCOPED_TRACE("bold runs before: " + std::to_string(prefix));
            std::string script = "TK_TEXT \"Start \"\n";
            auto picture = [&](int i) {
                std::string mf = numbered_metafile(i);
                script += "TK_DOC_PICTURE stream=" + std::to_string(mf.size()) + " count=1 format=729\n" + stream_lines(mf) +
                          "TK_BOX_FIGURE width=1200 height=600 scale_x=100 scale_y=100 contents=0x80\nTK_BOX_FIGURE\n";
            };
            if (c.objects) picture(0);
            for (int j = 0; j < prefix; ++j) script += "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"b\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_TEXT \" p \"\n";
            if (c.objects) {
                std::string all;
                for (int i = 0; i < kItems; ++i) all += numbered_object(i);
                script += "TK_DOC_OBJECT stream=" + std::to_string(all.size()) + " count=" + std::to_string(kItems) + "\n" + stream_lines(all);
                for (int i = 0; i < kItems; ++i) script += "TK_BOX_USER object_flag=1 width=1200 height=600\nTK_BOX_USER\n";
            } else {
                for (int i = 0; i < kItems; ++i) picture(i);
            }
            script += "TK_TEXT \" end\"\nTK_HARD_RETURN\n";
            std::string doc = convert_to("token_script", c.exporter, script, "later_pages");
            std::string f = read_file(doc);
            ASSERT_GT(f.size(), 512u);

            // Each record where its run points, in order: the picture header and the metafile, or
            // the object header and the object's bytes.
            std::vector<std::string> want, found;
            if (c.objects) {
                want.push_back(numbered_metafile(0));
                for (int i = 0; i < kItems; ++i) want.push_back(numbered_object(i).substr(12));
            } else {
                for (int i = 0; i < kItems; ++i) want.push_back(numbered_metafile(i));
            }
            for (const PositionedRun& r : positioned_runs(f, c.generation)) {
                // A picture's position carries 5 in its high byte, an object's is the bare file position.
                bool object = c.objects && (r.position >> 24) == 0;
                uint32_t at = r.position & 0xFFFFFF;
                size_t head = object ? 8 : hsize;
                if (at + head > f.size()) {
                    found.push_back("position past the file");
                    continue;
                }
                uint32_t total = w32(f, at);
                bool header = w16(f, at + 4) == head && w16(f, at + 6) == (object ? 3 : 8) && total >= head && at + total <= f.size();
                found.push_back(header ? f.substr(at + head, total - head) : "no record at " + std::to_string(at));
                if (r.page > 0 && r.index == 0 && r.page_count < 100) moved = true;
            }
            EXPECT_EQ(found.size(), want.size());
            for (size_t i = 0; i < want.size() && i < found.size(); ++i) EXPECT_EQ(hex(found[i]), hex(want[i])) << "item " << i;

            WwOptions o;
            o.flags_set = true;
            o.export_flags = c.objects ? (uint16_t)(DRV_PICTURES | DRV_OBJECTS) : (uint16_t)DRV_PICTURES;
            WwRun back = ww_trace_file(c.generation == 2 ? "winword2_import" : "winword1_import", doc, o);
            EXPECT_EQ(status_low(back.status), 0) << back.result.message;
            std::vector<std::string> pictures = streams_after(back.trace, "TK_DOC_PICTURE");
            std::vector<std::string> objects = streams_after(back.trace, "TK_DOC_OBJECT");
            EXPECT_EQ(pictures.size(), c.objects ? 1u : (size_t)kItems);
            for (int i = 0; i < (int)pictures.size() && i < kItems; ++i) EXPECT_EQ(hex(pictures[i]), hex(numbered_metafile(i)));
            EXPECT_EQ(objects.size(), c.objects ? (size_t)kItems : 0u);
            for (int i = 0; i < (int)objects.size() && i < kItems; ++i) {
                const std::string own = "OB" + std::to_string(10 + i);
                EXPECT_TRUE(objects[i].size() >= own.size() && objects[i].substr(objects[i].size() - own.size()) == own)
                    << "object " << i << ": " << hex(objects[i]);
            }
        }
        EXPECT_TRUE(moved) << "no run with a position was moved to a later page";
    }
}

// ---- pictures and objects whose record is not where their run points --------------------------------

std::string put32(std::string f, size_t at, uint32_t v)
{
    f.replace(at, 4, le32(v));
    return f;
}

// The losses of a conversion as "what: count" lines.
std::vector<std::string> loss_lines(const ConversionResult& r)
{
    std::vector<std::string> out;
    for (const ConversionLoss& l : r.losses) {
        EXPECT_EQ(l.kind, (Status)ST_OBJECT_FAILED) << l.what;
        out.push_back(l.what + ": " + std::to_string(l.count));
    }
    return out;
}

// A file our writers made, its picture or object positions patched to point where no record is
// (past the end of the file, or at the text's own bytes), as a damaged file or a faulty writer
// leaves them: each picture or object is left out and told once, so the conversion warns (the
// command exits 3), and the text converts whole. The sound file loses nothing, and an export that
// takes no pictures or objects is not told of any.
TEST(WwPictureFaults, RunsPointingAtNoRecordAreReported)
{
    enum Patch { kNone, kPastTheFile, kAtTheText };
    struct Case {
        const char* name;
        int generation;
        bool object;    // a Word 2 object after a picture: the object's position is patched
        Patch patch;
        uint16_t flags;  // what the export side takes
        std::vector<std::string> losses;
    };
    const uint16_t all = DRV_PICTURES | DRV_OBJECTS;
    const std::vector<Case> cases = {
        {"sound pictures", 2, false, kNone, all, {}},
        {"pictures past the file", 2, false, kPastTheFile, all, {"pictures whose record is missing: 2"}},
        {"pictures at the text", 2, false, kAtTheText, all, {"pictures whose record is damaged: 2"}},
        {"pictures past the file, no pictures taken", 2, false, kPastTheFile, 0, {}},
        {"1.x sound pictures", 1, false, kNone, DRV_PICTURES, {}},
        {"1.x pictures past the file", 1, false, kPastTheFile, DRV_PICTURES, {"pictures whose record is missing: 2"}},
        {"1.x pictures at the text", 1, false, kAtTheText, DRV_PICTURES, {"pictures whose record is damaged: 2"}},
        {"sound object", 2, true, kNone, all, {}},
        {"object past the file", 2, true, kPastTheFile, all, {"objects whose record is missing: 1"}},
        {"object at the text", 2, true, kAtTheText, all, {"objects whose record is damaged: 1"}},
        {"object past the file, no objects taken", 2, true, kPastTheFile, DRV_PICTURES, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = [](int i) {
            std::string mf = numbered_metafile(i);
            return "TK_DOC_PICTURE stream=" + std::to_string(mf.size()) + " count=1 format=729\n" + stream_lines(mf) +
                   "TK_BOX_FIGURE width=1200 height=600 scale_x=100 scale_y=100 contents=0x80\nTK_BOX_FIGURE\n";
        };
        std::string script = "TK_TEXT \"Start \"\n" + picture(0) + "TK_TEXT \" middle \"\n";
        if (c.object) {
            std::string o = numbered_object(0);
            script += "TK_DOC_OBJECT stream=" + std::to_string(o.size()) + " count=1\n" + stream_lines(o) +
                      "TK_BOX_USER object_flag=1 width=1200 height=600\nTK_BOX_USER\n";
        } else {
            script += picture(1);
        }
        script += "TK_TEXT \" end\"\nTK_HARD_RETURN\n";
        const bool v1 = c.generation == 1;
        std::string f = read_file(convert_to("token_script", v1 ? "winword1_export" : "winword2_export", script, "no_record"));
        ASSERT_GT(f.size(), 512u);
        std::vector<PositionedRun> runs = positioned_runs(f, c.generation);
        ASSERT_EQ(runs.size(), 2u);
        const uint32_t text_at = w32(f, 0x18);
        ASSERT_LT(text_at + 4, f.size());
        ASSERT_EQ(f.substr(text_at, 4), "Star");  // a total length far past the file
        for (const PositionedRun& r : runs) {
            // A picture's position carries 5 in its high byte, an object's is the bare file position.
            bool object = (r.position >> 24) == 0;
            if (c.patch == kNone || object != c.object) continue;
            uint32_t at = c.patch == kPastTheFile ? 0xFFFF00u : text_at;
            f = put32(f, r.offset, (r.position & 0xFF000000u) | at);
        }
        std::string in = ww_scratch() + "/no_record.doc";
        write_file(in, f);
        WwOptions o;
        o.flags_set = true;
        o.export_flags = c.flags;
        WwRun run = ww_trace_file(v1 ? "winword1_import" : "winword2_import", in, o);
        ASSERT_TRUE(conversion_kept_output(run.result.status)) << run.result.message;
        EXPECT_EQ(status_low(run.result.status), 0) << run.result.message;
        EXPECT_EQ(loss_lines(run.result), c.losses) << run.trace;
        EXPECT_EQ(run.result.leaked_blocks + run.result.bad_releases + run.result.streams_left, 0u);
        EXPECT_EQ(ww_words(ww_trace_text(run.trace)), (std::vector<std::string>{"Start", "middle", "end"})) << run.trace;
        // What is kept: every picture and object of the sound file, none whose run was patched.
        const bool lost = c.patch != kNone;
        size_t pictures = (c.flags & DRV_PICTURES) ? (c.object ? 1u : lost ? 0u : 2u) : 0u;
        size_t objects = (c.flags & DRV_OBJECTS) && c.object && !lost ? 1u : 0u;
        EXPECT_EQ(streams_after(run.trace, "TK_DOC_PICTURE").size(), pictures) << run.trace;
        EXPECT_EQ(streams_after(run.trace, "TK_DOC_OBJECT").size(), objects) << run.trace;
    }
}

// Records in the file that do not hold a picture: a header whose lengths do not fit is told, a
// header without data (an empty frame) is not. A picture in a header or footer is told once,
// though its tokens are put later.
TEST(WwPictureFaults, RecordsWithoutPictureDataAreReported)
{
    auto record = [](uint32_t total, uint16_t header_length) {
        std::string r = metafile_record();
        r.replace(0, 4, le32(total));
        r.replace(4, 2, le16(header_length));
        return r.substr(0, total < r.size() ? total : r.size());
    };
    struct Case {
        const char* name;
        std::string picture;
        bool in_header;
        std::vector<std::string> losses;
        size_t pictures;  // picture streams put
    };
    const std::vector<Case> cases = {
        {"sound", metafile_record(), false, {}, 1},
        {"sound, in a header", metafile_record(), true, {}, 1},
        // An empty frame: nothing to carry over, nothing lost.
        {"header only", record(58, 58), false, {}, 0},
        {"header length past the total", record(40, 58), false, {"pictures whose record is damaged: 1"}, 0},
        {"header length short of the header", record(58 + 24, 20), false, {"pictures whose record is damaged: 1"}, 0},
        {"total past the file", record(0x7FFFFFFF, 58), true, {"pictures whose record is damaged: 1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WwDoc d;
        d.text = "Pic: \x01 end.\r\n";
        d.paras = {{(uint32_t)d.text.size()}};
        d.picture = c.picture;
        d.picture_cp = 5;
        if (c.in_header) {
            d.text = "Body words.\r\n";
            d.paras = {{(uint32_t)d.text.size()}};
            d.section_codes = {bytes({128, 0x02})};
            d.header_texts = {"Head \x01 x\r\n\r\n"};
            d.picture_cp = (uint32_t)d.text.size() + 5;
        }
        WwOptions o;
        o.flags_set = true;
        o.export_flags = DRV_PICTURES;
        WwRun run = ww_trace_bytes("winword2_import", ww_file(d), o);
        ASSERT_EQ(status_low(run.result.status), 0) << run.result.message;
        EXPECT_EQ(loss_lines(run.result), c.losses) << run.trace;
        EXPECT_EQ(streams_after(run.trace, "TK_DOC_PICTURE").size(), c.pictures) << run.trace;
        EXPECT_NE(ww_trace_text(run.trace).find(c.in_header ? "Body words." : "end."), std::string::npos) << run.trace;
    }
}

const char k_fonts_rtf[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern Courier New;}{\\f2\\fswiss Verdana;}}\n"
    "\\pard\\plain\\f0\\fs24 Alpha in Times.\\par\n\\pard\\plain\\f1\\fs24 Beta in Courier New.\\par\n"
    "\\pard\\plain\\f2\\fs24 Gamma in Verdana.\\par\n}";

// The font table's size word is the table's whole size, so a reader that honours it keeps the
// last font.
TEST(WwExportFaults, FontTableSizeWordCoversEveryFont)
{
    for (int gen : {2, 1}) {
        SCOPED_TRACE(gen);
        std::string exporter = gen == 2 ? "winword2_export" : "winword1_export";
        std::string f = read_file(convert_to("rtf_import", exporter, k_fonts_rtf, "fonts" + std::to_string(gen)));
        const size_t entry = 0xB2;  // the same place in both headers
        ASSERT_GT(f.size(), entry + 6);
        uint32_t at = w32(f, entry);
        uint16_t size = w16(f, entry + 4);
        ASSERT_LE(at + size, f.size());
        EXPECT_EQ(w16(f, at), size);
        // The entries fill the table exactly.
        uint32_t p = at + 2, end = at + size;
        while (p < end) p += 1 + (uint8_t)f[p];
        EXPECT_EQ(p, end);
        WwRun back = ww_trace_file(gen == 2 ? "winword2_import" : "winword1_import", ww_scratch() + "/fonts" + std::to_string(gen) + ".doc");
        ASSERT_EQ(back.status, 0);
        EXPECT_NE(back.trace.find("face_name=\"Verdana\""), std::string::npos) << back.trace;
    }
}

// The row definition's length word is what readers take (the operand's length + 1): the last
// code of the row (a shaded cell's border word) reads back whole.
TEST(WwExportFaults, RowDefinitionReadsBackWhole)
{
    const char rtf[] =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\n\\pard\\plain Before table.\\par\n"
        "\\trowd\\trgaph108\\trleft0\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\clcbpat1\\clshdng2000"
        "\\cellx2000\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx5000\\clbrdrt\\brdrs\\clbrdrl\\brdrs"
        "\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx8000\n"
        "\\pard\\plain\\intbl\\qc Cell one\\cell\\pard\\plain\\intbl Cell two\\cell\\pard\\plain\\intbl Cell three\\cell\\row\n"
        "\\pard\\plain After table.\\par\n}";
    std::string doc = convert_to("rtf_import", "winword2_export", rtf, "rowdef");
    WwRun back = ww_trace_file("winword2_import", doc);
    ASSERT_EQ(back.status, 0);
    auto rows = ww_only(back.trace, {"TK_TABLE_ROW"});
    ASSERT_EQ(rows.size(), 1u) << back.trace;
    EXPECT_NE(rows[0].find("border=[0x4909,0x0909,0x0909]"), std::string::npos) << rows[0];
}

// A row that follows a page break (221/3) starts on a new page: the break is written before it.
TEST(WwExportFaults, RowAfterPageBreakWritesTheBreak)
{
    const char script[] =
        "TK_DEF_TABLE column_count=2 width=[2400,2400]\n"
        "TK_TABLEPG_ROW_SOFT\nTK_TABLE_CELL col_span=0x01\nTK_TEXT \"One\"\nTK_TABLE_CELL column=1 col_span=0x01\nTK_TEXT \"Two\"\n"
        "TK_TABLEPG_ROW_HARD\nTK_TABLE_CELL col_span=0x01\nTK_TEXT \"Three\"\nTK_TABLE_CELL column=1 col_span=0x01\n"
        "TK_TEXT \"Four\"\nTK_TABLEPG_OFF\nTK_TEXT \"After\"\nTK_HARD_RETURN\n";
    for (const char* to : {"winword2_export", "winword1_export"}) {
        SCOPED_TRACE(to);
        std::string doc = convert_to("token_script", to, script, std::string("rowpage_") + to);
        WwRun back = ww_trace_file(std::string(to) == "winword2_export" ? "winword2_import" : "winword1_import", doc);
        ASSERT_EQ(back.status, 0);
        std::vector<std::string> got;
        for (const std::string& l : ww_only(back.trace, {"TK_TEXT", "TK_HARD_PAGE"})) got.push_back(l);
        EXPECT_EQ(got, (std::vector<std::string>{"TK_TEXT \"One\"", "TK_TEXT \"Two\"", "TK_HARD_PAGE", "TK_TEXT \"Three\"",
                                                 "TK_TEXT \"Four\"", "TK_TEXT \"After\""}))
            << back.trace;
    }
}

// RTF's binding token carries its revision-bar bits (0x06) for every document: the Word 2 file
// gets facing pages only where the record's facing bits (both low bits) ask for them, so a
// reader shows the every-page header on even pages too.
TEST(WwExportFaults, FacingPagesOnlyWhereAsked)
{
    struct Case {
        const char* name;
        std::string script;
        bool facing;
    };
    const std::string body = "TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_TEXT \"Body\"\nTK_HARD_RETURN\n";
    std::vector<Case> cases = {
        {"revision bars", "TK_DOC_BINDING flags=0x06 carried_2=124\n" + body, false},
        {"a gutter", "TK_DOC_BINDING flags=0x04 gutter=600\n" + body, false},
        {"facing pages", "TK_DOC_BINDING flags=0x07 gutter=600\n" + body, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = read_file(convert_to("token_script", "winword2_export", c.script, "facing"));
        ASSERT_GT(f.size(), 0x118u);
        uint32_t dop = w32(f, 0x112);
        ASSERT_LT(dop, f.size());
        EXPECT_EQ(((uint8_t)f[dop] & 0x01) != 0, c.facing);
        WwRun back = ww_trace_file("winword2_import", ww_scratch() + "/facing.doc");
        ASSERT_EQ(back.status, 0);
        EXPECT_NE(back.trace.find(c.facing ? "TK_HF_HEADER_A len=8 occurrence=2" : "TK_HF_HEADER_A len=8 occurrence=1"),
                  std::string::npos)
            << back.trace;
        if (c.facing) {
            EXPECT_NE(back.trace.find("TK_DOC_BINDING len=8 flags=0x07"), std::string::npos) << back.trace;
        }
    }
    // The corpus RTF: no facing pages in its Word 2 form.
    for (const char* name : {"testRTF.rtf"}) {
        SCOPED_TRACE(name);
        std::string src = std::string(XLAT_CORPUS_DIR) + "/rtf/" + name;
        ASSERT_TRUE(file_exists(src)) << src;
        std::string out = convert_to("rtf_import", "winword2_export", read_file(src), "corpus_facing");
        std::string f = read_file(out);
        ASSERT_GT(f.size(), 0x118u);
        uint32_t dop = w32(f, 0x112);
        ASSERT_LT(dop, f.size());
        EXPECT_EQ((uint8_t)f[dop] & 0x01, 0);
    }
}

// A Word 2 file holds 10,000 footnotes (the note tables' sizes are 16-bit): the notes past them
// keep their text in the main text and are reported as left out; the file still reads back.
TEST(WwExportLimits, FootnotesPastTheTablesRoomAreReported)
{
    std::string script;
    const int notes = 10002;
    for (int i = 0; i < notes; ++i)
        script += "TK_TEXT \"w\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"n" + std::to_string(i) + "\"\nTK_NOTE_FOOTNOTE\n";
    script += "TK_HARD_RETURN\n";
    std::string in = ww_scratch() + "/notes.tks", out = ww_scratch() + "/notes.doc";
    write_file(in, script);
    ConversionResult r = run_conversion(test_request("token_script", "winword2_export", in, out));
    ASSERT_TRUE(conversion_kept_output(r.status) || status_low(r.status) == 0) << r.message;
    ASSERT_EQ(r.losses.size(), 1u);
    EXPECT_EQ(r.losses[0].kind, (Status)ST_LEFT_OUT);
    EXPECT_EQ(r.losses[0].count, 2u);
    WwRun back = ww_trace_file("winword2_import", out);
    ASSERT_EQ(back.status, 0) << back.result.message;
    size_t n = 0;
    for (size_t at = back.trace.find("TK_NOTE_FOOTNOTE len=3"); at != std::string::npos; at = back.trace.find("TK_NOTE_FOOTNOTE len=3", at + 1)) ++n;
    EXPECT_EQ(n, 2u * 10000u);  // each note opens and closes
    EXPECT_NE(back.trace.find("n10001"), std::string::npos);  // the last note's text, in the main text
}

// The note table is kept out of memory and read back three times at the end: every note's text
// comes back at its reference in order, custom marks stay custom, and a note still open when the
// document ends keeps its text.
TEST(WwExportLimits, NoteTableKeepsEveryNoteInOrder)
{
    std::string script;
    const int notes = 3000;
    for (int i = 0; i < notes; ++i) {
        script += "TK_TEXT \"w" + std::to_string(i) + "\"\n";
        script += i % 7 == 3 ? "TK_NOTE_FOOTNOTE flags=0x80\nTK_TEXT \"*\"\n" : "TK_NOTE_FOOTNOTE\n";
        script += "TK_TEXT \"n" + std::to_string(i) + "\"\nTK_NOTE_FOOTNOTE\n";
    }
    script += "TK_TEXT \" end\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"open note\"\n";
    std::string in = ww_scratch() + "/note_table.tks", out = ww_scratch() + "/note_table.doc";
    write_file(in, script);
    ConversionResult r = run_conversion(test_request("token_script", "winword2_export", in, out));
    ASSERT_EQ(status_low(r.status), 0) << r.message;
    WwRun back = ww_trace_file("winword2_import", out);
    ASSERT_EQ(back.status, 0) << back.result.message;
    size_t at = 0;
    for (int i = 0; i < notes && at != std::string::npos; ++i) {
        size_t ref = back.trace.find("TK_TEXT \"w" + std::to_string(i) + "\"", at);
        ASSERT_NE(ref, std::string::npos) << i;
        size_t note = back.trace.find("TK_NOTE_FOOTNOTE len=3", ref);
        at = back.trace.find("n" + std::to_string(i) + "\"", ref);  // after the custom mark "*" when there is one
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_LT(note, at) << i;
        if (i % 7 == 3) {
            EXPECT_NE(back.trace.substr(note, at - note).find("flags=0x81"), std::string::npos) << i;
        }
    }
    EXPECT_NE(back.trace.find("TK_TEXT \"open note\"", at), std::string::npos);
}

// Above 32 MB the property pages' 16-bit numbers would wrap: the text stops below the limit, the
// rest is reported as left out, and every page the bin tables name lies in the file.
TEST(WwExportLimits, LargeTextStopsBelowThePageNumbersLimit)
{
    const std::string line = "The quick brown fox jumps over the lazy dog again and again, and once more here.\n";
    std::string text;
    text.reserve((25u << 20) + line.size());
    while (text.size() < (25u << 20)) text += line;
    std::string in = ww_scratch() + "/big.txt";
    for (const char* to : {"winword2_export", "winword1_export"}) {
        SCOPED_TRACE(to);
        std::string out = ww_scratch() + "/big.doc";
        write_file(in, text);
        ConversionResult r = run_conversion(test_request("plain_text_import", to, in, out));
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        ASSERT_EQ(r.losses.size(), 1u);
        EXPECT_EQ(r.losses[0].kind, (Status)ST_LEFT_OUT);
        std::string f = read_file(out);
        EXPECT_LT(f.size(), 65536u * 512u);
        for (uint16_t entry : {0xA0, 0xA6}) {
            uint32_t at = w32(f, entry), size = w16(f, entry + 4);
            ASSERT_LE(at + size, f.size());
            uint32_t n = (size - 4) / 6;
            ASSERT_GT(n, 0u);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t page = w16(f, at + 4 * (n + 1) + 2 * k);
                ASSERT_LE((page + 1) * 512u, f.size()) << k;
                ASSERT_EQ(w32(f, page * 512u), w32(f, at + 4 * k)) << k;  // the page starts where the table says
            }
        }
    }
}

// A document of n units, each a paragraph in a font of its own (of up to 200), a footnote, and a
// table row of three cells.
std::string growth_script(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "TK_FONT_CHANGE point_size=" + std::to_string(400 + 20 * (i % 7)) + " face_name=\"Face" + std::to_string(i % 200) + "\"\n";
        s += "TK_TEXT \"Unit " + std::to_string(i) + " text\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"note " + std::to_string(i) +
             "\"\nTK_NOTE_FOOTNOTE\nTK_HARD_RETURN\n";
        s += "TK_DEF_TABLE column_count=3 width=[2000,2000,2000]\nTK_TABLE_ROW border_bytes=2 border=[0x4909]\n";
        for (int c = 0; c < 3; ++c)
            s += "TK_TABLE_CELL column=" + std::to_string(c) + " col_span=0x01\nTK_TEXT \"c" + std::to_string(c) + "\"\n";
        s += "TK_TABLE_OFF\n";
    }
    return s;
}

// The Word 2 import of a document with many notes, fonts and cells: 8 times the units cost at
// most about 8 times the reads and tokens.
TEST(WwImportGrowth, WorkGrowsLinearlyWithNotesFontsAndCells)
{
    ConversionResult r[2];
    const int units[2] = {150, 1200};
    for (int k = 0; k < 2; ++k) {
        std::string doc = convert_to("token_script", "winword2_export", growth_script(units[k]), "growth" + std::to_string(k));
        std::string out = ww_scratch() + "/growth.txt";
        r[k] = run_conversion(test_request("winword2_import", "plain_text_export", doc, out));
        ASSERT_EQ(status_low(r[k].status), 0) << r[k].message;
        std::string text = read_file(out);
        EXPECT_NE(text.find("Unit " + std::to_string(units[k] - 1) + " text"), std::string::npos);
    }
    EXPECT_LE(r[1].reads, 9u * r[0].reads) << r[0].reads << " -> " << r[1].reads;
    EXPECT_LE(r[1].tokens, 9u * r[0].tokens) << r[0].tokens << " -> " << r[1].tokens;
    EXPECT_LE(r[1].allocations, 9u * r[0].allocations + 64) << r[0].allocations << " -> " << r[1].allocations;
}

// The peak resident memory, in KB, of a child process that converts a token script to Word 2;
// -1 when the conversion failed.
long child_peak_kb(const std::string& in, const std::string& out)
{
    pid_t pid = fork();
    if (pid == 0) {
        ConversionResult r = run_conversion(test_request("token_script", "winword2_export", in, out));
        _exit(status_low(r.status) == 0 ? 0 : 1);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status)) return -1;
    return ru.ru_maxrss;
}

// The notes' run records do not stay in memory: 18 times the notes, each with many runs, cost
// far less memory than the runs themselves take (about 3 MB here). The script is written a
// note at a time so that the parent's resident memory stays the same for both children.
TEST(WwExportGrowth, NoteRunsDoNotGrowMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // ASan's quarantine keeps freed blocks resident, so the peak says nothing about what is held.
    GTEST_SKIP() << "resident memory is not measured under AddressSanitizer";
#endif
    long peak[2];
    const int notes[2] = {500, 9000};
    for (int k = 0; k < 2; ++k) {
        std::string in = ww_scratch() + "/note_runs" + std::to_string(k) + ".tok";
        FILE* f = fopen(in.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < notes[k]; ++i) {
            fprintf(f, "TK_TEXT \"Unit %d\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\n", i);
            for (int j = 0; j < 16; ++j) fputs("TK_ATTR_ON len=1 attr=ATTR_BOLD\nTK_TEXT \"b\"\nTK_ATTR_OFF len=1 attr=ATTR_BOLD\nTK_TEXT \"p\"\n", f);
            fputs("TK_NOTE_FOOTNOTE\nTK_HARD_RETURN\n", f);
        }
        fclose(f);
        peak[k] = child_peak_kb(in, ww_scratch() + "/note_runs.doc");
        ASSERT_GT(peak[k], 0);
    }
    EXPECT_LT(peak[1] - peak[0], 1500) << peak[0] << " -> " << peak[1] << " KB";
}

// 1.x codes 158 and 160 take 4 bytes of operand: the code after them is read as a code.
TEST(WwCodeFaults, SkippedFourByteCodesKeepTheCodeListInStep)
{
    for (uint8_t code : {158, 160}) {
        SCOPED_TRACE((int)code);
        WwDoc d;
        d.generation = 1;
        d.text = "Indented.\r\n";
        d.paras = {{(uint32_t)d.text.size(), 0, bytes({code, 0, 0, 0, 0, 16, 0xD0, 0x02})}};
        WwRun run = ww_trace_bytes("winword1_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        auto m = ww_only(run.trace, {"TK_PAGEFMT_LR_MARGINS"});
        bool found = false;
        for (const std::string& l : m) found = found || l.find("right_indent=600") != std::string::npos;
        EXPECT_TRUE(found) << run.trace;
    }
}

// A hyphenation zone other than 360 twips puts the zone as shares of the line, then hyphenation on.
TEST(WwDocumentSettings, HyphenationZone)
{
    WwDoc d;
    d.text = "Words.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    std::string f = ww_file(d);
    uint32_t dop = w32(f, 0x112);
    ASSERT_LT(dop + 16, f.size());
    f.replace(dop + 14, 2, le16(720));
    WwRun run = ww_trace_bytes("winword2_import", f);
    ASSERT_EQ(run.status, 0) << run.result.message;
    // 720 / 14 = 51; 51 x 400 / 8640 x 256 / 100 = 5; 51 x 1000 / 8640 x 256 / 100 = 12.
    auto l = ww_only(run.trace, {"TK_PAGEFMT_HYPH_ZONE", "TK_HYPHENATION_ON"});
    EXPECT_EQ(l, (std::vector<std::string>{"TK_PAGEFMT_HYPH_ZONE len=2 left_zone=12 right_zone=5", "TK_HYPHENATION_ON"}));
    f.replace(dop + 14, 2, le16(360));
    run = ww_trace_bytes("winword2_import", f);
    EXPECT_TRUE(ww_only(run.trace, {"TK_PAGEFMT_HYPH_ZONE", "TK_HYPHENATION_ON"}).empty());
}

// A custom note mark puts the note options with that mark (and number 1) first; an automatic
// note after it puts automatic numbering back, with its number.
TEST(WwNotes, NoteOptionsFollowCustomAndAutomaticMarks)
{
    WwDoc d;
    d.text = "A*b\x02" "c.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    WwNote custom, automatic;
    custom.ref = 1;
    custom.automatic = false;
    custom.text = "Custom.\r\n";
    automatic.ref = 3;
    automatic.text = "Auto.\r\n";
    d.notes = {custom, automatic};
    d.chars = {{3, 4, bytes({0x00, 0x02})}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> got;
    for (const std::string& l : ww_only(run.trace, {"TK_DEF_FOOTNOTE_OPTS", "TK_SET_FOOTNOTE_NUMBER", "TK_NOTE_FOOTNOTE"})) {
        size_t cut = l.find(" style_in_text");
        got.push_back(cut == std::string::npos ? l : l.substr(0, cut));
    }
    const std::string opts = "TK_DEF_FOOTNOTE_OPTS len=83 spacing_in_notes=256 keep_together=600 ";
    EXPECT_EQ(got, (std::vector<std::string>{
                       opts + "flags=0x30 mark_count=1 numbering_chars=[0x0031]", "TK_SET_FOOTNOTE_NUMBER len=2",
                       opts + "flags=0x31 mark_count=1 numbering_chars=[0x002a]", "TK_NOTE_FOOTNOTE len=3 flags=0x81 number=0x002a",
                       "TK_NOTE_FOOTNOTE len=3 flags=0x81 number=0x002a", "TK_SET_FOOTNOTE_NUMBER len=2",
                       opts + "flags=0x30 mark_count=1 numbering_chars=[0x0031]", "TK_NOTE_FOOTNOTE len=3 number=0x0001",
                       "TK_NOTE_FOOTNOTE len=3 number=0x0001"}))
        << run.trace;
}

// An empty header text still puts its bracket pair (it ends the previous section's header).
TEST(WwHeaderTexts, EmptyTextPutsItsPair)
{
    WwDoc d;
    d.text = "Body words.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.section_codes = {bytes({128, 0x0A})};  // a header and a footer, every page
    d.header_texts = {"", "Foot\r\n\r\n"};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    EXPECT_EQ(ww_only(run.trace, {"TK_HF_", "TK_TEXT"}),
              (std::vector<std::string>{"TK_HF_HEADER_A len=8 occurrence=1", "TK_HF_HEADER_A len=8 occurrence=1",
                                        "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Foot\"",
                                        "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Body words.\""}))
        << run.trace;
}

// Control bytes without a meaning of their own are characters of the code page, not dropped.
TEST(WwTextWalk, ControlBytesAreMappedCharacters)
{
    WwDoc d;
    d.text = std::string("a\x06" "b\x08" "c\x10" "d\x1C" "e\r\n");
    d.paras = {{(uint32_t)d.text.size()}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    EXPECT_EQ(ww_only(run.trace, {"TK_EXT_CHAR"}).size(), 4u) << run.trace;
    EXPECT_EQ(ww_trace_text(run.trace).substr(0, 1), "a");
}

// The last paragraph of a header with space after it puts its return, and the space beyond 12
// points as paragraph spacing before it (2.x); without space after it puts nothing.
TEST(WwHeaderTexts, LastParagraphWithSpaceAfterPutsItsReturn)
{
    for (int after : {0, 120, 480}) {
        WwDoc d;
        d.text = "Body.\r\n";
        d.section_codes = {bytes({128, 0x02})};  // an every-page header
        d.header_texts = {"Head\r\n"};
        uint32_t end = (uint32_t)(d.text.size() + d.header_texts[0].size());
        d.paras = {{(uint32_t)d.text.size()}, {end, 0, bytes({22, after & 0xFF, after >> 8})}};
        WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::vector<std::string> got = ww_only(run.trace, {"TK_HF_", "TK_HARD_RETURN", "TK_MARK_PARA_SPACING"});
        std::vector<std::string> want = {"TK_HF_HEADER_A len=8 occurrence=1"};
        // The paragraph's own spacing first, as for any paragraph.
        if (after) want.push_back("TK_MARK_PARA_SPACING len=4 after=" + std::to_string(after * 5 / 6));
        if (after > 239) want.push_back("TK_MARK_PARA_SPACING len=4 after=200");
        if (after) want.push_back("TK_HARD_RETURN");
        want.push_back("TK_HF_HEADER_A len=8 occurrence=1");
        want.push_back("TK_HARD_RETURN");
        EXPECT_EQ(got, want) << "space after " << after << "\n" << run.trace;
    }
}

// Section emission: line numbering by its kind, and the endnotes placed at the next section when
// the document leaves them at the sections' ends.
TEST(WwSections, LineNumberingAndEndnotePlacement)
{
    WwDoc d;
    d.text = "One.\x0C" "Two.\r\n";
    d.paras = {{5}, {(uint32_t)d.text.size()}};
    d.section_starts = {0, 5};
    // Per page, every fifth line, 360 twips left of the text, from 1.
    d.section_codes = {bytes({127, 0, 129, 5, 0, 130, 0x68, 0x01, 135, 0, 0}), ""};
    d.dop_word0 = 0x00;  // notes at the end
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> got = ww_only(run.trace, {"TK_SET_LINE_NUMBERING", "TK_GEN_ENDNOTE_PLACE", "TK_HARD_PAGE"});
    // (1800 - 360) x 5 / 6 = 1200; the second section has no line numbering.
    ASSERT_EQ(got.size(), 4u) << run.trace;
    EXPECT_EQ(got[0], "TK_SET_LINE_NUMBERING len=5 flags=0xa5 position=1200 start=1");
    EXPECT_EQ(got[1].substr(0, 20), "TK_GEN_ENDNOTE_PLACE");
    EXPECT_EQ(got[2], "TK_HARD_PAGE");
    EXPECT_EQ(got[3].substr(0, 26), "TK_SET_LINE_NUMBERING len=");
}

// The note options from the document properties, the same bytes in both generations: the note
// position (bits 5-6 of the first word) chooses footnotes or endnotes and the separator flags,
// bit 2 of byte 1 and bit 0 of the second word (numbering restarts on each page) add theirs.
TEST(WwNotes, NoteOptionsFromTheDocumentProperties)
{
    struct Case {
        uint16_t word0, word2;
        const char* token;
        unsigned flags;
    } cases[] = {
        {0x20, 2, "TK_DEF_FOOTNOTE_OPTS", 0x30}, {0x40, 2, "TK_DEF_FOOTNOTE_OPTS", 0x00},
        {0x00, 2, "TK_DEF_ENDNOTE_OPTS", 0x00},  {0x60, 2, "TK_DEF_ENDNOTE_OPTS", 0x00},
        {0x420, 2, "TK_DEF_FOOTNOTE_OPTS", 0x38}, {0x20, 3, "TK_DEF_FOOTNOTE_OPTS", 0x34},
    };
    for (const char* importer : {"winword2_import", "winword1_import"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(importer) + " " + std::to_string(c.word0) + " " + std::to_string(c.word2));
            WwDoc d;
            d.generation = importer[7] == '1' ? 1 : 2;
            d.text = "Words.\r\n";
            d.paras = {{(uint32_t)d.text.size()}};
            d.dop_word0 = c.word0;
            d.dop_word2 = c.word2;
            WwRun run = ww_trace_bytes(importer, ww_file(d));
            ASSERT_EQ(run.status, 0) << run.result.message;
            auto opts = ww_only(run.trace, {"TK_DEF_FOOTNOTE_OPTS", "TK_DEF_ENDNOTE_OPTS"});
            ASSERT_EQ(opts.size(), 1u) << run.trace;
            EXPECT_EQ(opts[0].substr(0, opts[0].find(' ')), c.token);
            size_t at = opts[0].find(" flags=0x");
            unsigned flags = at == std::string::npos ? 0 : (unsigned)std::stoul(opts[0].substr(at + 9), nullptr, 16);
            EXPECT_EQ(flags, c.flags) << opts[0];
        }
}

// The text box options of a framed paragraph: the bar border is the left side, not a box; a
// shadowed border sets the shadow bits of its sides; the border spacings go inside the box.
TEST(WwFrames, BoxOptionsFromTheParagraphBorders)
{
    const std::string frame = bytes({26, 0x40, 0x0B, 28, 0xA0, 0x05});  // 2880 from the left, 1440 wide
    struct Case {
        const char* name;
        std::string codes;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"shadowed bar", bytes({35, 0x00, 0x40}), "border=0x1000 "},
        {"shadowed box", bytes({30, 0x00, 0x40, 31, 0x00, 0x40, 32, 0x00, 0x40, 33, 0x00, 0x40}), "border=0x1515 "},
        {"top line with spacing", bytes({38, 0x09, 0x08}), "border=0x0010 outside_spacing=[0,0,16,16] inside_spacing=[17]"},
    };
    for (const Case& c : cases) {
        WwDoc d;
        d.text = "Boxed\r\nOutside\r\n";
        d.paras = {{7, 0, frame + c.codes}, {(uint32_t)d.text.size()}};
        WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        auto opts = ww_only(run.trace, {"TK_DEF_TEXTBOX_OPTS"});
        ASSERT_EQ(opts.size(), 1u) << c.name << "\n" << run.trace;
        EXPECT_NE(opts[0].find(c.expected), std::string::npos) << c.name << ": " << opts[0];
        auto box = ww_only(run.trace, {"TK_BOX_TEXT"});
        ASSERT_EQ(box.size(), 2u);
        EXPECT_EQ(box[0].compare(0, 19, "TK_BOX_TEXT len=369"), 0) << box[0];
    }
}

// A footnote in a framed paragraph is put outside the text box: the box closes before the note
// and opens again after it, around the rest of the paragraph.
TEST(WwFrames, FootnoteMovesOutOfTheTextBox)
{
    const std::string frame = bytes({26, 0x40, 0x0B, 28, 0xA0, 0x05});
    WwDoc d;
    d.text = "Boxed\x02 text.\r\nOutside\r\n";
    d.paras = {{14, 0, frame}, {(uint32_t)d.text.size()}};
    WwNote n;
    n.ref = 5;
    n.text = "\x02 Note.\r\n";
    d.notes = {n};
    d.chars = {{5, 6, bytes({0x00, 0x02})}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> got;
    for (const std::string& l : ww_only(run.trace, {"TK_BOX_TEXT", "TK_NOTE_FOOTNOTE", "TK_TEXT"}))
        got.push_back(l.substr(0, l.find(' ') == std::string::npos ? l.size() : l.find(' ')) +
                      (l.compare(0, 7, "TK_TEXT") == 0 ? l.substr(7) : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"TK_BOX_TEXT", "TK_TEXT \"Boxed\"", "TK_BOX_TEXT", "TK_NOTE_FOOTNOTE",
                                             "TK_TEXT \" Note.\"", "TK_NOTE_FOOTNOTE", "TK_BOX_TEXT", "TK_TEXT \" text.\"",
                                             "TK_BOX_TEXT", "TK_TEXT \"Outside\""}))
        << run.trace;
}

// A page break that ends a framed paragraph goes after the text box (the paragraph puts no return
// of its own); one inside the paragraph's text stays where it is.
TEST(WwFrames, PageBreakAtTheFramesEndFollowsTheTextBox)
{
    const std::string frame = bytes({26, 0x40, 0x0B, 28, 0xA0, 0x05});
    struct Case {
        const char* name;
        std::string text;
        uint32_t framed_end;
        std::vector<std::string> expected;
    } cases[] = {
        {"at the end", "Boxed\x0C\r\nOutside\r\n", 8,
         {"TK_BOX_TEXT", "TK_TEXT \"Boxed\"", "TK_BOX_TEXT", "TK_HARD_PAGE", "TK_TEXT \"Outside\"", "TK_HARD_RETURN"}},
        {"inside", "Box\x0C" "ed\r\nOutside\r\n", 8,
         {"TK_BOX_TEXT", "TK_TEXT \"Box\"", "TK_HARD_PAGE", "TK_TEXT \"ed\"", "TK_HARD_RETURN", "TK_BOX_TEXT",
          "TK_TEXT \"Outside\"", "TK_HARD_RETURN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WwDoc d;
        d.text = c.text;
        d.paras = {{c.framed_end, 0, frame}, {(uint32_t)d.text.size()}};
        WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::vector<std::string> got;
        for (const std::string& l : ww_only(run.trace, {"TK_BOX_TEXT", "TK_HARD_PAGE", "TK_HARD_RETURN", "TK_TEXT"}))
            got.push_back(l.compare(0, 7, "TK_TEXT") == 0 ? l : l.substr(0, l.find(' ')));
        EXPECT_EQ(got, c.expected) << run.trace;
    }
}

// A Word 2 file whose font table leaves out the first fonts still names the font of its text.
TEST(WwFonts, MissingTableEntriesKeepAName)
{
    WwDoc d;
    d.text = "Words.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.fonts = {};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto fonts = ww_only(run.trace, {"TK_FONT_CHANGE"});
    ASSERT_FALSE(fonts.empty()) << run.trace;
    for (const std::string& f : fonts) EXPECT_EQ(f.find("face_name=\"\""), std::string::npos) << f;
    EXPECT_EQ(fonts.back().find("face_name=\"\""), std::string::npos) << run.trace;
}

// In a fast-saved file the modifier of the piece that holds a section's end carries section
// codes: here the page numbers in upper-case roman numerals.
TEST(WwSections, PieceModifierAtTheSectionEnd)
{
    WwDoc d;
    d.text = "One.\r\nTwo.\r\n";
    d.paras = {{6}, {(uint32_t)d.text.size()}};
    d.pieces = {{0, 6, 0}, {6, 12, (uint16_t)(122 << 1 | 1 << 8)}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    EXPECT_EQ(ww_only(run.trace, {"TK_SET_PAGE_NUMBER"}), (std::vector<std::string>{"TK_SET_PAGE_NUMBER len=3 number=32769 style=0x03"}))
        << run.trace;
    EXPECT_EQ(ww_words(ww_trace_text(run.trace)), (std::vector<std::string>{"One", "Two"}));
}

}  // namespace
