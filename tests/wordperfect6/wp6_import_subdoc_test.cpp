// wp6_import_subdoc_test.cpp - text kept in packets by wordperfect6_import: the height a header or
// footer needs, measured from its codes.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

std::string typeface_flags(uint32_t f)
{
    std::string r = std::string(16, '\0') + le32(f);
    r.resize(142, '\0');
    return r;
}

TEST(Wp6ImportHeaders, HeightMeasuredFromTheText)
{
    const std::string size12 = wp6_group(0xD4, 27, le16(1200) + le16(0) + le16(0));
    struct Case {
        const char* name;
        std::string codes;
        unsigned want;
    } cases[] = {
        {"one line at the automatic height", "Head", 200},
        {"empty text", "", 200},
        {"two lines at 24 point", size12 + "a\xCC" "b", 800},
        {"a fixed line height", wp6_group(0xD3, 0, le16(300)) + "a\xCC" "b", 600},
        {"spacing 1.5 on a hard line end", wp6_group(0xD3, 1, le16(0x8000) + le16(1)) + "a\xCC" "b", 500},
        {"spacing leaves a soft line end alone", wp6_group(0xD3, 1, le16(0) + le16(2)) + "a\xCF" "b", 400},
        {"leading on each ended line", wp6_group(0xD3, 7, le16(100)) + "a\xCC" "b", 500},
        {"pitch factor 2 on a hard line end", wp6_group(0xD3, 10, le16(0) + le16(2)) + "a\xCC" "b", 600},
        {"an advance adds its distance", "a" + wp6_group(0xD4, 5, bytes({0}) + le16(500)), 700},
        {"an advance of the other kind adds nothing", "a" + wp6_group(0xD4, 5, bytes({1}) + le16(500)), 200},
        {"a proportional face", wp6_group(0xD4, 26, le16(0) + le16(0) + le16(0), {2}) + size12 + "a", 433},
        {"the end-of-line group", "a" + wp6_group(0xD0, 4, "") + "b", 400},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{wp6_group(0xD6, 0, bytes({3}), {1}) + "body", {{8, wp6_subdoc(c.codes)}, {85, typeface_flags(0x10)}}};
        Wp6Run run = wp6_trace_bytes(wp6_file(doc));
        ASSERT_EQ(run.status, ST_OK) << c.name << "\n" << run.trace;
        std::string want = "TK_HF_HEADER_A occurrence=1 height=" + std::to_string(c.want) + "\n";
        EXPECT_NE(run.trace.find(want), std::string::npos) << c.name << "\n" << run.trace;
    }
}

}  // namespace
