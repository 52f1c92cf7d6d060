// wp6_import_subdoc_test.cpp - text kept in packets by wordperfect6_import: the height a header or
// footer needs, measured from its codes, and the settings nested text starts from.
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

// The lines a header's text starts with before its own text "Head".
std::string header_start(const Wp6Doc& doc)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc));
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    size_t from = run.trace.find("TK_HF_HEADER_A occurrence=");
    if (from == std::string::npos) return "no header";
    from = run.trace.find('\n', from) + 1;
    size_t to = run.trace.find("TK_TEXT \"Head\"", from);
    return to == std::string::npos ? "no text" : run.trace.substr(from, to - from);
}

std::string typeface_named(const std::string& name)
{
    std::string n;
    for (char c : name) n += le16((uint8_t)c);
    n += le16(0);
    std::string r = std::string(22, '\0') + le16((uint16_t)n.size()) + n;
    r.resize(142, '\0');
    return r;
}

// A header starts from the document's defaults: what its text does not set itself is sent where the
// text around it had something else.
TEST(Wp6ImportHeaders, NestedTextStartsFromTheDefaults)
{
    const std::string header = wp6_group(0xD6, 0, bytes({3}), {1});
    const std::string tabs = wp6_group(0xD3, 4, bytes({0}) + le16(0) + bytes({1, 0}) + le16(2000));
    struct Case {
        const char* name;
        std::string before;  // body codes before the header
        std::string text;    // the header's codes before its text
        const char* want;
    } cases[] = {
        {"nothing changed", "", "", ""},
        {"margins", wp6_group(0xD2, 0, le16(1800)), "", "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\n"},
        {"margins the text sets itself", wp6_group(0xD2, 0, le16(1800)), wp6_group(0xD2, 1, le16(900)),
         "TK_PAGEFMT_LR_MARGINS left=1200 right=900\n"},
        {"a deletable margin does not count", wp6_group(0xD2, 0, le16(1800)), wp6_group(0xD2, 1, le16(900), {}, "", 0x40),
         "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\n"},
        {"hyphenation zone", wp6_group(0xD3, 2, bytes({30})), "", "TK_PAGEFMT_HYPH_ZONE left_zone=25 right_zone=10\n"},
        {"hyphenation", wp6_group(0xD3, 6, bytes({1})), "", "TK_HYPHENATION_OFF\n"},
        {"hyphenation the text sets", wp6_group(0xD3, 6, bytes({1})), wp6_group(0xD3, 6, bytes({1})), "TK_HYPHENATION_ON\n"},
        {"alignment characters", wp6_group(0xD4, 0, le16(',')), "", "TK_SET_ALIGN_CHAR align_char=0x002e thousands_char=0x002c\n"},
        {"settings after the first line count for nothing", wp6_group(0xD2, 0, le16(1800)), "x\xCC" + wp6_group(0xD2, 0, le16(700)),
         "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\nTK_TEXT \"x\"\nTK_HARD_RETURN\nTK_PAGEFMT_LR_MARGINS left=700 right=1200\n"},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{c.before + header + "body", {{8, wp6_subdoc(c.text + "Head")}}};
        EXPECT_EQ(header_start(doc), c.want) << c.name;
    }
    // A tab set loaded around gives the built-in set back.
    std::string got = header_start(Wp6Doc{tabs + header, {{8, wp6_subdoc("Head")}}});
    EXPECT_EQ(got.rfind("TK_PAGEFMT_TAB_SET pos=[0,600,1200,", 0), 0u) << got;
    // A font other than the document's base font gives the base font back.
    std::vector<Wp6Packet> packets = {{8, wp6_subdoc("Head")}, {85, typeface_named("Arial")}, {37, le16(0) + le16(2) + le16(1200)}};
    got = header_start(Wp6Doc{wp6_group(0xD4, 27, le16(600) + le16(0) + le16(0), {2}) + header, packets});
    EXPECT_EQ(got.rfind("TK_FONT_CHANGE ", 0), 0u) << got;
    EXPECT_NE(got.find(" point_size=1200 "), std::string::npos) << got;
    EXPECT_EQ(header_start(Wp6Doc{header, packets}), "");
}

// A footnote starts against the state its options were last sent with (here none: the text around).
TEST(Wp6ImportHeaders, FootnoteStartsFromTheDefaults)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{wp6_group(0xD2, 0, le16(1800)) + "a" + wp6_group(0xD7, 0, "", {1}) +
                                                     wp6_group(0xD7, 1, ""),
                                                 {{8, wp6_subdoc("Note")}}}));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_NE(run.trace.find("TK_NOTE_FOOTNOTE\nTK_PAGEFMT_LR_MARGINS left=1200 right=1200\nTK_TEXT \"Note\""), std::string::npos)
        << run.trace;
}

// A system style packet (type 48) of number `system` whose first code part is `codes`.
std::string system_style(uint8_t system, const std::string& codes)
{
    std::string p = le16(0) + le16(0) + le32(40) + le32((uint32_t)codes.size()) + le32(0) + le32(0) + le32(0);
    p += bytes({0, 0, 1, 0x02, 0, 0}) + le16(0) + bytes({system});
    p.resize(40, '\0');
    return p + codes;
}

// The note number forms of system styles 16 (footnote number in the text) and 36 (in the note) go
// into the footnote options: characters, attributes on and off, the number as TK_NOTE_NUMBER.
TEST(Wp6ImportNotes, NumberFormsFromTheSystemStyles)
{
    std::string number = wp6_group(0xDA, 14, bytes({0})) + "1" + wp6_group(0xDA, 15, "");
    std::string in_text = bytes({0xF2, 5, 0xF2}) + number + bytes({0xF3, 5, 0xF3});
    std::string in_note = number + "." + bytes({0x80});
    Wp6Doc doc{wp6_group(0xD1, 9, le16(300)), {{48, system_style(16, in_text)}, {48, system_style(36, in_note)}}};
    Wp6Run run = wp6_trace_bytes(wp6_file(doc));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    size_t at = run.trace.find("TK_DEF_FOOTNOTE_OPTS");
    ASSERT_NE(at, std::string::npos) << run.trace;
    std::string line = run.trace.substr(at, run.trace.find('\n', at) - at);
    EXPECT_NE(line.find("style_in_text=#c305c38dc405c4"), std::string::npos) << line;
    EXPECT_NE(line.find("style_in_note=#8d2e20"), std::string::npos) << line;
}

}  // namespace
