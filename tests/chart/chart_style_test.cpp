// chart_style_test.cpp - chart-style filters: round trips of built files of each kind, the default
// style of a short file, refusals, record bounds and ignored indices, and the font records.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string dir()
{
    static const std::string d = scratch_dir("chart_style");
    return d;
}

struct Record {
    int type;
    std::string data;
    bool operator==(const Record& o) const { return type == o.type && data == o.data; }
};

std::string u16(unsigned v) { return bytes({(int)(v & 0xFF), (int)(v >> 8 & 0xFF)}); }
std::string u32(unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); }

const std::string PREFIX = bytes({0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 0x0F, 0x0C, 2, 1, 0, 0, 0, 0});

std::string record(int type, const std::string& data)
{
    std::string r = bytes({type});
    if (data.size() < 0xFF) r.push_back((char)data.size());
    else r += bytes({0xFF}) + u16((unsigned)data.size());
    return r + data;
}

std::string file_of(int kind, const std::vector<Record>& records, bool prefix = true)
{
    std::string f = (prefix ? PREFIX : "") + record(0, bytes({kind})) + record(23, bytes({1, 1}));
    for (const Record& r : records) f += record(r.type, r.data);
    return f;
}

// The records of a written file (one-byte lengths, as the writer writes them).
std::vector<Record> records_of(const std::string& f, size_t from = 16)
{
    std::vector<Record> out;
    for (size_t i = from; i + 1 < f.size();) {
        size_t n = (unsigned char)f[i + 1];
        out.push_back({(unsigned char)f[i], f.substr(i + 2, n)});
        i += 2 + n;
    }
    return out;
}

struct ChartRun {
    Status status = 0;
    std::string out;
    ConversionResult result;
};

ChartRun convert_file(const std::string& in, const std::string& name, bool no_prefix = false)
{
    std::string out = dir() + "/" + name;
    remove(out.c_str());
    ConversionRequest rq = test_request("chart_style_import", "chart_style_export", in, out);
    rq.no_prefix = no_prefix;
    ChartRun r;
    r.result = run_conversion(rq);
    r.status = status_low(r.result.status);
    if (file_exists(out)) r.out = read_file(out);
    return r;
}

ChartRun convert(const std::string& file, bool no_prefix = false)
{
    std::string in = dir() + "/in.chs";
    write_file(in, file);
    return convert_file(in, "out.chs", no_prefix);
}

// The first record of `type` whose data begins with `head`.
const Record* find(const std::vector<Record>& rs, int type, const std::string& head = "")
{
    for (const Record& r : rs)
        if (r.type == type && r.data.compare(0, head.size(), head) == 0) return &r;
    return nullptr;
}

std::vector<int> types_of(const std::vector<Record>& rs)
{
    std::vector<int> t;
    for (const Record& r : rs) t.push_back(r.type);
    return t;
}

std::string pattern(int n, int seed)
{
    std::string s;
    for (int i = 0; i < n; i++) s.push_back((char)(seed + i * 7));
    return s;
}

// A font record: index, two values, the description (16-bit value, point size, 22 bytes, the name's
// byte length) and the face name in 16-bit characters.
std::string font_record(int index, unsigned v1, unsigned v2, unsigned size, const std::string& name)
{
    std::string chars;
    for (char c : name) chars += u16((unsigned char)c);
    chars += u16(0) + u16(0) + u16(0) + u16(0);
    return bytes({index}) + u16(v1) + u16(v2) + u16(0) + u16(size) + std::string(22, '\0') + u16((unsigned)chars.size()) +
           chars;
}

// Attribute record: area, index, flags, then the groups the flags name.
std::string attributes(int area, int index, unsigned flags, const std::string& groups)
{
    return bytes({area}) + u16((unsigned)index) + u16(flags) + groups;
}

// ---- round trips -----------------------------------------------------------------------------

TEST(ChartStyle, Kind0FileRoundTrips)
{
    std::vector<Record> in = {
        {2, bytes({1}) + pattern(32, 3) + bytes({9, 8})},
        {3, bytes({1, 2, 3, 0, 0, 5, 6, 7})},
        {4, bytes({2}) + pattern(12, 11)},
        {5, bytes({8, 4, 5, 6, 7})},
        {6, pattern(4, 20)},
        {7, pattern(54, 30)},
        {8, u16(5) + pattern(12, 40) + bytes({0, 9})},
        {9, pattern(52, 50)},
        {10, u16(3) + pattern(32, 60)},
        {11, pattern(5, 70)},
        {12, attributes(0, 0, 0x8000 | 0x1000 | 0x0008 | 0x0004, bytes({1, 2}) + u16(3) + u16(4) + u16(2) + u32(0x11223344) +
                                                                        u32(0x55667788) + u16(9) + u32(0x01020304))},
        {12, attributes(2, 7, 0x0400 | 0x0040, u32(0x00ABCDEF) + bytes({5, 6}))},
        {12, attributes(4, 12, 0x0010, u16(300) + u16(400))},
        {13, bytes({4, 1, 2, 3, 4, 5, 6, 7})},
        {15, bytes({2, 7, 8, 9})},
        {15, bytes({6, 2, 0, 33})},
        {22, bytes({1, 2, 3})},
        {24, font_record(1, 0x1234, 0x5680, 1000, "Arial")},
    };
    ChartRun first = convert(file_of(0, in));
    ASSERT_EQ(first.status, ST_OK) << status_name(first.status);
    EXPECT_EQ(first.result.leaked_blocks, 0u);
    EXPECT_EQ(first.result.streams_left, 0u);
    std::vector<Record> out = records_of(first.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].type, 0);
    EXPECT_EQ(hex(out[1].data), "01 01");
    // Every record of the input comes back with its values (the font record by its values and size).
    for (const Record& r : in) {
        if (r.type == 24) {
            const Record* f = find(out, 24, r.data.substr(0, 5));
            ASSERT_TRUE(f) << "font record";
            EXPECT_EQ(hex(f->data.substr(7, 2)), hex(u16(1000)));
            continue;
        }
        std::string head;
        if (r.type == 12) head = r.data.substr(0, 3);
        else if (r.type == 8 || r.type == 10) head = r.data.substr(0, 2);
        else if (r.type == 2 || r.type == 4 || r.type == 13 || r.type == 15) head = r.data.substr(0, 1);
        const Record* got = find(out, r.type, head);
        ASSERT_TRUE(got) << "record " << r.type;
        EXPECT_EQ(hex(got->data), hex(r.data)) << "record " << r.type;
    }
    // Byte 0 is 8: nine record 10 and one record 11 between record 9 and the first record 24.
    std::vector<int> t = types_of(out);
    auto nine = std::find(t.begin(), t.end(), 9);
    ASSERT_NE(nine, t.end());
    EXPECT_EQ(std::vector<int>(nine, nine + 12), (std::vector<int>{9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 24}));
    // And the written file reads back to itself.
    write_file(dir() + "/first.chs", first.out);
    ChartRun second = convert_file(dir() + "/first.chs", "second.chs");
    ASSERT_EQ(second.status, ST_OK);
    EXPECT_EQ(hex(second.out), hex(first.out));
}

TEST(ChartStyle, Kind1AndKind2FilesRoundTrip)
{
    struct Case {
        int kind;
        std::vector<Record> records;
        std::vector<int> order;
    } cases[] = {
        {1,
         {{12, attributes(3, 2, 0x4000, u16(77))}, {20, pattern(43, 1)}, {21, pattern(5, 2)}, {19, pattern(3, 3)},
          {13, bytes({0, 4, 5, 6, 7, 8, 9, 0})}, {12, attributes(4, 0, 0x2000, u16(88))}, {9, pattern(32, 4) + std::string(20, '\0')}},
         {0, 23, 12, 12, 12, 12, 20, 21, 19, 13, 12, 9}},
        {2,
         {{12, attributes(3, 0, 0x0080, u16(5))}, {17, pattern(5, 9)}, {13, bytes({0, 4, 5, 6, 7, 8, 9, 0})},
          {12, attributes(4, 0, 0x0020, u16(1) + u16(2))}, {18, bytes({0}) + pattern(7, 12)}, {16, bytes({3, 1, 2, 3, 4, 5})}},
         {0, 23, 12, 17, 13, 12, 18, 16}},
    };
    for (const Case& c : cases) {
        ChartRun r = convert(file_of(c.kind, c.records));
        ASSERT_EQ(r.status, ST_OK) << c.kind;
        std::vector<Record> out = records_of(r.out);
        EXPECT_EQ(types_of(out), c.order) << c.kind;
        EXPECT_EQ(hex(out[0].data), hex(bytes({c.kind})));
        for (const Record& in : c.records) {
            std::string head = in.type == 12 ? in.data.substr(0, 3) : "";
            const Record* got = find(out, in.type, head);
            ASSERT_TRUE(got) << c.kind << " record " << in.type;
            EXPECT_EQ(hex(got->data), hex(in.data)) << c.kind << " record " << in.type;
        }
    }
}

// ---- the default style and refusals -----------------------------------------------------------

TEST(ChartStyle, ShortFileGivesTheDefaults)
{
    ChartRun short_file = convert(PREFIX + record(0, bytes({0})));
    ASSERT_EQ(short_file.status, ST_OK);
    std::vector<Record> out = records_of(short_file.out);
    // Attribute structures are the reader's default: only the flags word, 0.
    for (const Record& r : out) {
        if (r.type == 12) {
            EXPECT_EQ(hex(r.data.substr(3)), "00 00");
        }
    }
    // The 13 fonts at 12 points, no per-type entries (byte 0 is not 8), the scales and series empty.
    int fonts = 0;
    for (const Record& r : out)
        if (r.type == 24) {
            fonts++;
            EXPECT_EQ(hex(r.data.substr(7, 2)), hex(u16(600)));
        }
    EXPECT_EQ(fonts, 13);
    // The engine's WordPerfect 6 form of the default font: value 0, the size, the typeface values
    // (weight 32 of a regular face), the name length: four zero characters, no face name.
    EXPECT_EQ(hex(find(out, 24)->data), hex(bytes({0}) + u16(0) + u16(0) + u16(0) + u16(600) + u32(0) + u32(0) + u32(0) +
                                            u32(0x20000000) + u32(0) + u16(0) + u16(8) + std::string(8, '\0')));
    std::vector<int> types = types_of(out);
    EXPECT_EQ(std::count(types.begin(), types.end(), 10), 0);
    EXPECT_EQ(hex(find(out, 2)->data), hex(std::string(35, '\0')));
    // A file that ends inside its records keeps what it had.
    ChartRun cut = convert(file_of(0, {{6, pattern(4, 20)}, {7, pattern(54, 30)}}).substr(0, 16 + 3 + 4 + 6 + 30));
    ASSERT_EQ(cut.status, ST_OK);
    std::vector<Record> kept = records_of(cut.out);
    EXPECT_EQ(hex(find(kept, 6)->data), hex(pattern(4, 20)));
}

TEST(ChartStyle, RefusalsAndPrefixFlags)
{
    struct Case {
        const char* name;
        std::string file;
        Status status;
    } cases[] = {
        {"first record not the kind record", PREFIX + record(23, bytes({1, 1})) + record(0, bytes({0})), ST_BAD_RECORD},
        {"nothing after the prefix", PREFIX, ST_BAD_FORMAT},
        {"shorter than the prefix", PREFIX.substr(0, 6), ST_BAD_FORMAT},
        {"first record offset past the end", bytes({0xFF, 'W', 'P', 'C', 0, 1, 0, 0}), ST_BAD_FORMAT},
        {"a kind of no layout", PREFIX + record(0, bytes({3})), ST_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        ChartRun r = convert(c.file);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
        EXPECT_EQ(r.result.tokens, 0u) << c.name;
        EXPECT_EQ(r.result.leaked_blocks, 0u) << c.name;
    }
    // Without the prefix the records start at offset 0, and the writer writes none.
    ChartRun bare = convert(file_of(2, {{17, pattern(5, 9)}}, false), true);
    ASSERT_EQ(bare.status, ST_OK);
    EXPECT_EQ((unsigned char)bare.out[0], 0u);
    std::vector<Record> bare_records = records_of(bare.out, 0);
    EXPECT_EQ(hex(find(bare_records, 17)->data), hex(pattern(5, 9)));
}

// ---- bounds -----------------------------------------------------------------------------------

TEST(ChartStyle, OutOfRangeIndicesAndOddLengthsAreIgnored)
{
    ChartRun base = convert(file_of(0, {}));
    ASSERT_EQ(base.status, ST_OK);
    std::vector<Record> odd = {
        {2, bytes({3}) + pattern(34, 1)},                       // scale 3 of 0..2
        {8, u16(24) + pattern(14, 2)},                          // series 24 of 0..23
        {8, u16(0xFFFF) + pattern(14, 3)},                      // series -1
        {10, u16(9) + pattern(32, 4)},                          // type entry 9 of 0..8
        {12, attributes(2, 24, 0x4000, u16(1))},                // series attributes 24
        {12, attributes(3, 13, 0x4000, u16(1))},                // text element 13 of 0..12
        {12, attributes(9, 0, 0x4000, u16(1))},                 // no area 9
        {13, bytes({13}) + pattern(7, 5)},                      // text element 13
        {15, bytes({200}) + pattern(3, 6)},                     // text element 200
        {24, font_record(13, 1, 2, 900, "X")},                  // font 13 of 0..12
        {12, attributes(0, 0, 0x0008, u16(60000))},             // a count far beyond the record
        {1, std::string(300, 'x')},                             // nothing, long form length
        {99, pattern(10, 7)},                                   // unknown type
        {14, pattern(3, 8)},                                    // no content
    };
    ChartRun r = convert(file_of(0, odd));
    ASSERT_EQ(r.status, ST_OK);
    std::vector<Record> a = records_of(base.out), b = records_of(r.out);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].type == 12 && a[i].data.substr(0, 3) == attributes(0, 0, 0, "").substr(0, 3)) {
            // Only the counted group changed: n stored, no values beyond the record's end.
            continue;
        }
        EXPECT_EQ(hex(b[i].data), hex(a[i].data)) << "record " << i << " type " << a[i].type;
    }
    // A record longer than its type's size is read for its size; the rest is passed and the next
    // record still read. A shorter one keeps the block's values for the bytes it lacks.
    ChartRun lengths = convert(file_of(0, {{6, pattern(4, 20) + "extra bytes"}, {22, bytes({4})}}));
    ASSERT_EQ(lengths.status, ST_OK);
    std::vector<Record> l = records_of(lengths.out);
    EXPECT_EQ(hex(find(l, 6)->data), hex(pattern(4, 20)));
    EXPECT_EQ(hex(find(l, 22)->data), hex(bytes({4, 0, 0})));
}

// A counted group of three values occupies 18 bytes in either layout, so the flag after it is read.
TEST(ChartStyle, CountedGroupOfThreeInBothLayouts)
{
    std::string newer = u16(3) + u32(0x0A0B0C0D) + u32(0x01020304) + u32(0x99) + u16(7) + u16(8) + u32(0x00445566);
    std::string older = u16(3) + u16(7) + u16(8) + u32(0x0A0B0C0D) + u32(0x01020304) + u32(0x99) + u32(0x00445566);
    for (int old_layout = 0; old_layout < 2; old_layout++) {
        std::string f = PREFIX + record(0, bytes({0}));
        if (!old_layout) f += record(23, bytes({1, 1}));
        f += record(12, attributes(1, 0, 0x0008 | 0x0004, old_layout ? older : newer));
        ChartRun r = convert(f);
        ASSERT_EQ(r.status, ST_OK);
        std::vector<Record> out = records_of(r.out);
        const Record* a = find(out, 12, bytes({1, 0, 0}));
        ASSERT_TRUE(a);
        // Written back in the newer layout with two values.
        EXPECT_EQ(hex(a->data.substr(3)), hex(u16(0x000C) + u16(2) + u32(0x0A0B0C0D) + u32(0x01020304) + u16(7) + u32(0x00445566)))
            << (old_layout ? "older" : "newer");
    }
}

// Every allocation, read and write that can fail, failing in turn: a clear status, nothing left behind.
TEST(ChartStyle, EachFailureEndsCleanly)
{
    std::string in = std::string(XLAT_SOURCE_DIR) + "/tests/chart/data/kind0.chs";
    for (int kind = 0; kind < 3; kind++) {
        int failed = 0;
        for (uint32_t n = 1; n < 600; n += (n < 60 ? 1 : 41)) {
            std::string out = dir() + "/fault.chs";
            remove(out.c_str());
            ConversionRequest rq = test_request("chart_style_import", "chart_style_export", in, out);
            (kind == 0 ? rq.faults.fail_allocation : kind == 1 ? rq.faults.fail_read : rq.faults.fail_write) = n;
            ConversionResult res = run_conversion(rq);
            EXPECT_EQ(res.leaked_blocks, 0u) << kind << " " << n;
            EXPECT_EQ(res.streams_left, 0u) << kind << " " << n;
            EXPECT_EQ(res.bad_releases, 0u) << kind << " " << n;
            if (status_low(res.status)) {
                failed++;
                EXPECT_FALSE(file_exists(out)) << kind << " " << n;
            }
        }
        EXPECT_GT(failed, 0) << kind;
    }
}

TEST(ChartStyle, BitmapIntoTheChartExportWritesNothing)
{
    std::string out = dir() + "/bitmap.chs";
    remove(out.c_str());
    ConversionRequest rq = test_request("planar_bitmap_import", "chart_style_export",
                                        std::string(XLAT_SOURCE_DIR) + "/tests/pictures/data/colours13x5.pb", out);
    ConversionResult res = run_conversion(rq);
    EXPECT_EQ(status_low(res.status), ST_NO_PICTURE);
    EXPECT_EQ(res.leaked_blocks, 0u);
}

}  // namespace
