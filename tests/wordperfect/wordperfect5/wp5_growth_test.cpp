// wp5_growth_test.cpp - WordPerfect 5.x import: the work for a pathological document grows with its
// size and no faster. Work is counted (the engine's reads, tokens put, allocations), not timed.
#include <gtest/gtest.h>

#include "wp5_test_util.h"

namespace {

std::string footnote(const std::string& text)
{
    return wp5_group(0xD6, 0, bytes({0}) + le16(1) + bytes({0}) + le16(0xFFFF) + std::string(9, '\0') + text);
}

std::string comment(const std::string& inner) { return wp5_group(0xD9, 2, le16(10) + bytes({1}) + inner); }

std::string table_definition(uint16_t n)
{
    std::string def = bytes({0, 0}) + le16(n) + std::string(20, '\0');
    for (uint16_t i = 0; i < n; ++i) def += le16(1200);
    def += std::string(2 * n, '\0') + std::string(n, '\0');
    return wp5_group(0xD2, 11, def + def + le16(0));
}

std::string row()
{
    std::string r = bytes({0}) + le16(300) + bytes({0});
    return wp5_group(0xDC, 1, r + r + le16(0));
}

std::string cell(uint8_t column)
{
    return wp5_group(0xDC, 0, bytes({0, column, 1, 1, 0, 0, 0, 0}) + le16(0) + bytes({0, 1, 3}) + "A1+");
}

// A 5.1 font change: descriptor fields, entry index, font number, point size and style.
std::string font_change(uint16_t size)
{
    return wp5_group(0xD1, 1, bytes({0}) + std::string(14, '\x01') + bytes({0x20, 0x50, 0, 0}) + le16(0) +
                                  std::string(4, '\0') + bytes({0}) + le16(1) + le16(size) + bytes({0}));
}

std::string style_on(const std::string& name) { return wp5_group(0xDB, 0, std::string(12, '\0') + name); }

// One unit of the pathological body: brackets nested past the depth the reader follows, a table
// definition inside a note (its row count is looked for ahead), a table that never ends, cells and
// rows, notes, font changes, styles that are never switched off, a merge toggle without its pair.
std::string unit(int i)
{
    std::string deep = "core" + footnote("deep note");
    for (int d = 0; d < 30; ++d) deep = comment(deep + "x");
    std::string cells;
    for (int c = 0; c < 10; ++c) cells += (c % 4 == 0 ? row() : "") + cell((uint8_t)(c % 4)) + "v";
    return "Para " + std::to_string(i) + " " + deep + footnote("n1" + table_definition(3) + cell(0) + "in") +
           table_definition(4) + cells + footnote("note two") + footnote(comment("c")) + font_change(600) +
           font_change(1200) + style_on("Heading") + bytes({0x07}) + "arg" + bytes({0xBE}) + "\x0A";
}

struct Work {
    uint32_t reads, tokens, allocations;
    size_t bytes;
};

Work run_units(int count)
{
    Wp5Doc doc;
    for (int i = 0; i < count; ++i) doc.body += unit(i);
    std::string file = wp5_file(doc);
    TraceOptions options;
    options.flags_set = true;
    options.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
    TraceRun run = wp5_trace_bytes(file, options);
    EXPECT_TRUE(conversion_succeeded(run.status)) << count << " units: " << status_name(run.status);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    return Work{run.result.reads, run.result.tokens, run.result.allocations, file.size()};
}

TEST(Wp5Growth, PathologicalDocumentWorkIsLinear)
{
    Work one = run_units(40), eight = run_units(320);
    ASSERT_GT(one.tokens, 1000u);
    ASSERT_GT(one.reads, 10u);
    double size = (double)eight.bytes / (double)one.bytes;  // about 8
    auto linear = [&](uint32_t a, uint32_t b) { return (double)b <= size * (double)a * 1.1 + 16; };
    EXPECT_TRUE(linear(one.reads, eight.reads)) << one.reads << " reads, then " << eight.reads;
    EXPECT_TRUE(linear(one.tokens, eight.tokens)) << one.tokens << " tokens, then " << eight.tokens;
    EXPECT_TRUE(linear(one.allocations, eight.allocations)) << one.allocations << " allocations, then "
                                                             << eight.allocations;
}

}  // namespace
