// charmap_test.cpp - the code-page mapping: round trips, known characters, the blank, lead bytes.
// Expected values are the code pages' own codes and the layout in docs/character-sets.md.
#include <gtest/gtest.h>

#include <string>

#include "charmap.h"

namespace {

const uint16_t BLANK = 0x0020;

uint16_t n(unsigned set, unsigned number) { return (uint16_t)(set << 8 | number); }

uint16_t out(uint16_t page, uint16_t neutral)
{
    return charmap_from_neutral(page, (uint8_t)(neutral >> 8), (uint8_t)neutral);
}

// Shift-JIS code of JIS X 0208 row and cell (1-based).
uint16_t sjis(unsigned row, unsigned cell)
{
    unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    unsigned trail = row % 2 ? cell + 0x3F + (cell >= 64) : cell + 0x9E;
    return (uint16_t)(lead << 8 | trail);
}

TEST(Charmap, Cp1252HighBytesRoundTrip)
{
    // The bytes cp1252 leaves undefined, and the broken bar, which no neutral set holds.
    const uint8_t unmapped[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xA6};
    for (unsigned b = 0x80; b <= 0xFF; b++) {
        uint16_t neutral = charmap_to_neutral(1252, (uint16_t)b);
        bool expect_blank = false;
        for (uint8_t u : unmapped) expect_blank |= u == b;
        if (expect_blank) {
            EXPECT_EQ(BLANK, neutral) << std::hex << b;
            continue;
        }
        EXPECT_NE(BLANK, neutral) << std::hex << b;
        EXPECT_GE(neutral, 0x80) << std::hex << b;
        EXPECT_EQ(b, out(1252, neutral)) << std::hex << b;
    }
}

TEST(Charmap, SingleBytePagesRoundTripWhereMapped)
{
    const uint16_t pages[] = {437, 850, 1252, 10000};
    for (uint16_t page : pages) {
        unsigned mapped = 0;
        for (unsigned b = 0; b <= 0xFF; b++) {
            uint16_t neutral = charmap_to_neutral(page, (uint16_t)b);
            if (neutral == BLANK && b != 0x20) continue;
            mapped++;
            EXPECT_EQ(b, out(page, neutral)) << page << " " << std::hex << b;
        }
        EXPECT_GE(mapped, 0x80u + 122) << page;
    }
}

TEST(Charmap, EveryJisX0208PairOfCp932RoundTrips)
{
    // JIS X 0208 fills rows 1..8 and 16..84 with 6879 characters; every one is a distinct
    // neutral character that comes back as the same pair.
    unsigned count = 0;
    for (unsigned row = 1; row <= 84; row++) {
        if (row > 8 && row < 16) continue;
        for (unsigned cell = 1; cell <= 94; cell++) {
            uint16_t code = sjis(row, cell);
            uint16_t neutral = charmap_to_neutral(932, code);
            if (neutral == BLANK) continue;
            count++;
            EXPECT_EQ(code, out(932, neutral)) << std::hex << code;
        }
    }
    EXPECT_EQ(6879u, count);
}

TEST(Charmap, DoubleBytePagesRoundTripTheirGrids)
{
    struct Case { uint16_t page; uint8_t lead_lo, lead_hi, trail_lo, trail_hi; unsigned min_count; };
    const Case cases[] = {
        {934, 0xA1, 0xFE, 0xA1, 0xFE, 8200},   // KS X 1001
        {936, 0xA1, 0xFE, 0xA1, 0xFE, 7445},   // GB 2312
        {938, 0xA1, 0xF9, 0x40, 0xFE, 13900},  // Big5
    };
    for (const Case& c : cases) {
        unsigned count = 0;
        for (unsigned lead = c.lead_lo; lead <= c.lead_hi; lead++)
            for (unsigned trail = c.trail_lo; trail <= c.trail_hi; trail++) {
                uint16_t code = (uint16_t)(lead << 8 | trail);
                uint16_t neutral = charmap_to_neutral(c.page, code);
                if (neutral == BLANK) continue;
                count++;
                EXPECT_EQ(code, out(c.page, neutral)) << c.page << " " << std::hex << code;
            }
        EXPECT_GE(count, c.min_count) << c.page;
    }
}

TEST(Charmap, KnownCharacters)
{
    struct Case { uint16_t page, code, neutral; const char* what; };
    const Case cases[] = {
        {1252, 0xE9, n(1, 41), "e acute"},
        {1252, 0xFC, n(1, 71), "u diaeresis"},
        {1252, 0x80, n(4, 72), "euro sign"},
        {1252, 0xA9, n(4, 23), "copyright sign"},
        {1252, 0xAE, n(4, 22), "registered sign"},
        {1252, 0xDF, n(1, 23), "sharp s"},
        {1252, 0x8A, n(1, 176), "S caron"},
        {1252, 0xA0, 0x00A0, "no-break space"},
        {437, 0x82, n(1, 41), "e acute"},
        {437, 0x81, n(1, 71), "u diaeresis"},
        {437, 0xE0, n(8, 1), "alpha"},
        {437, 0xC9, n(3, 21), "double down and right"},
        {850, 0x81, n(1, 71), "u diaeresis"},
        {850, 0xD5, n(1, 131), "dotless i"},
        {10000, 0x8E, n(1, 41), "e acute"},
        {10000, 0x9F, n(1, 71), "u diaeresis"},
        {10000, 0xDB, n(4, 72), "euro sign"},
        {932, 0x8140, n(11, 0), "ideographic space, row 1 cell 1"},
        {932, 0x82A0, n(37, 1), "hiragana a, row 4 cell 2"},
        {932, 0x824F, n(36, 109), "full-width digit zero, row 3 cell 16"},
        {932, 0x889F, n(43, 0), "kanji a (asia), row 16 cell 1"},
        {932, 0x8ABF, n(45, 32), "kanji kan, row 20 cell 33"},
        {932, 0xB1, n(11, 0xB1), "half-width katakana a"},
        {934, 0xB0A1, n(90, 94), "hangul ga, row 16 cell 1"},
        {934, 0xA1A1, n(83, 0), "ideographic space"},
        {936, 0xB0A1, 0x8787, "hanzi a, row 16 cell 1"},
        {936, 0xA1A1, 0x8200, "ideographic space"},
        {938, 0xA440, 0xA6D8, "hanzi one"},
        {938, 0xA140, 0xA500, "ideographic space"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.neutral, charmap_to_neutral(c.page, c.code)) << c.page << " " << c.what;
        EXPECT_EQ(c.code, out(c.page, c.neutral)) << c.page << " " << c.what;
    }
}

TEST(Charmap, IbmExtensionsOfCp932ReadAsTheirNecSelectedTwins)
{
    // 0xFA40 (small roman numeral one) duplicates 0xEEEF; both read as one neutral character,
    // which is written back as the NEC-selected code.
    uint16_t neutral = charmap_to_neutral(932, 0xEEEF);
    EXPECT_NE(BLANK, neutral);
    EXPECT_EQ(neutral, charmap_to_neutral(932, 0xFA40));
    EXPECT_EQ(0xEEEF, out(932, neutral));
}

TEST(Charmap, CharactersCrossBetweenPagesThroughTheirNeutralSets)
{
    struct Case { uint16_t page, neutral, code; const char* what; };
    const Case cases[] = {
        {932, n(8, 1), 0x83BF, "Greek alpha into Shift-JIS"},
        {932, n(10, 1), 0x8470, "Cyrillic a into Shift-JIS"},
        {934, n(1, 36), 0xA8A1, "AE ligature into KS X 1001"},
        {1252, n(36, 94 + 0x10), BLANK, "full-width digit: no cp1252 code"},
        {1252, charmap_to_neutral(932, 0x818B), 0xB0, "degree sign of Shift-JIS into cp1252"},
        {437, charmap_to_neutral(932, 0x83BF), 0xE0, "alpha of Shift-JIS into cp437"},
        {850, n(1, 41), 0x82, "e acute"},
        {10000, n(8, 33), 0xB9, "pi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, out(c.page, c.neutral)) << c.page << " " << c.what;
}

TEST(Charmap, UnmappedCharactersGiveTheBlank)
{
    EXPECT_EQ(BLANK, charmap_to_neutral(1252, 0x81));
    EXPECT_EQ(BLANK, charmap_to_neutral(1252, 0x1234));         // not a byte
    EXPECT_EQ(BLANK, charmap_to_neutral(932, 0x8540));          // row 9: empty
    EXPECT_EQ(BLANK, charmap_to_neutral(932, 0x8120));          // trail byte out of range
    EXPECT_EQ(BLANK, charmap_to_neutral(932, 0xF040));          // user-defined area
    EXPECT_EQ(BLANK, charmap_to_neutral(932, 0x80));
    EXPECT_EQ(BLANK, charmap_to_neutral(934, 0xB041));          // extended hangul of the UHC
    EXPECT_EQ(BLANK, charmap_to_neutral(936, 0x8140));          // GBK beyond GB 2312
    EXPECT_EQ(BLANK, charmap_to_neutral(938, 0x8140));          // user-defined area
    EXPECT_EQ(BLANK, out(1252, n(12, 5)));                      // the user's set
    EXPECT_EQ(BLANK, out(437, n(9, 0)));                        // Hebrew alef
    EXPECT_EQ(BLANK, out(932, n(36, 95)));                      // row 3 cell 2: empty
    EXPECT_EQ(BLANK, out(932, n(90, 94)));                      // hangul: not in Shift-JIS
    EXPECT_EQ(BLANK, out(934, n(11, 0xB1)));                    // half-width kana
    EXPECT_EQ(BLANK, out(936, n(4, 72)));                       // the euro byte 0x80 is a lead byte
    EXPECT_EQ(BLANK, out(1252, n(0, 0x90)));
    EXPECT_EQ(BLANK, out(1252, n(255, 255)));
}

TEST(Charmap, AsciiPassesThroughEveryPage)
{
    const uint16_t pages[] = {437, 850, 1252, 10000, 932, 934, 936, 938, 65001};
    for (uint16_t page : pages)
        for (unsigned c = 0; c < 0x80; c++) {
            EXPECT_EQ(c, charmap_to_neutral(page, (uint16_t)c));
            EXPECT_EQ(c, out(page, (uint16_t)c));
        }
}

TEST(Charmap, SupportedPagesAndLeadBytes)
{
    const uint16_t pages[] = {437, 850, 1252, 10000, 932, 934, 936, 938};
    for (uint16_t page : pages) EXPECT_TRUE(charmap_supports(page)) << page;
    EXPECT_TRUE(charmap_supports(10001));  // what the RTF reader selects for \mac
    EXPECT_EQ(charmap_to_neutral(10000, 0x8E), charmap_to_neutral(10001, 0x8E));
    EXPECT_FALSE(charmap_supports(65001));
    EXPECT_FALSE(charmap_supports(0));

    struct Case { uint16_t page; uint8_t first, last; };
    const Case leads[] = {{932, 0x81, 0x9F}, {932, 0xE0, 0xFC}, {934, 0xA1, 0xFE},
                          {936, 0x80, 0xFF}, {938, 0x81, 0xFE}};
    for (uint16_t page : {932, 934, 936, 938, 1252}) {
        for (unsigned b = 0; b <= 0xFF; b++) {
            bool lead = false;
            for (const Case& c : leads) lead |= c.page == page && b >= c.first && b <= c.last;
            EXPECT_EQ(lead, charmap_is_lead_byte(page, (uint8_t)b)) << page << " " << std::hex << b;
        }
    }
}

// The Windows pages of the other alphabets, and 949/950 as the Korean and Traditional Chinese grids.
TEST(Charmap, WindowsPagesOfOtherAlphabets)
{
    struct Case { uint16_t page, code; uint16_t unicode; const char* what; };
    const Case cases[] = {
        {1250, 0xE8, 0x010D, "c caron"},   {1250, 0x9A, 0x0161, "s caron"},    {1250, 0xF8, 0x0159, "r caron"},
        {1250, 0xF9, 0x016F, "u ring"},    {1251, 0xCF, 0x041F, "Pe"},         {1251, 0xE8, 0x0438, "i"},
        {1251, 0xB8, 0x0451, "io"},        {1251, 0xB3, 0x0456, "Ukrainian i"}, {1253, 0xC1, 0x0391, "Alpha"},
        {1253, 0xDC, 0x03AC, "alpha tonos"}, {1253, 0xF2, 0x03C2, "final sigma"}, {1254, 0xF0, 0x011F, "g breve"},
        {1254, 0xFD, 0x0131, "dotless i"}, {1255, 0xE0, 0x05D0, "alef"},       {1257, 0xE0, 0x0105, "a ogonek"},
        {949, 0xB0A1, 0xAC00, "hangul ga"}, {950, 0xA440, 0x4E00, "hanzi one"},
    };
    for (const Case& c : cases) {
        uint16_t neutral = charmap_to_neutral(c.page, c.code);
        EXPECT_NE(BLANK, neutral) << c.page << " " << c.what;
        EXPECT_EQ(c.unicode, out(1200, neutral)) << c.page << " " << c.what;
        EXPECT_EQ(c.code, out(c.page, neutral)) << c.page << " " << c.what;
    }
    // The same grids as the engine's own numbers for them.
    EXPECT_EQ(charmap_to_neutral(934, 0xB0A1), charmap_to_neutral(949, 0xB0A1));
    EXPECT_EQ(charmap_to_neutral(938, 0xA440), charmap_to_neutral(950, 0xA440));
    for (uint16_t page : {949, 950}) {
        EXPECT_TRUE(charmap_is_lead_byte(page, 0x81)) << page;
        EXPECT_TRUE(charmap_is_lead_byte(page, 0xFE)) << page;
        EXPECT_FALSE(charmap_is_lead_byte(page, 0x80)) << page;
        EXPECT_FALSE(charmap_is_lead_byte(page, 0xFF)) << page;
    }
}

// Page 1200 relates every neutral character to its Unicode code unit and back; where several sets
// hold a code point, reading takes the first of them (the WordPerfect sets before the double-byte ones),
// except that the numbers given for the WordPerfect 6 characters come after the 5.x ones.
TEST(Charmap, UnicodePageRoundTripsTheNeutralSets)
{
    unsigned mapped = 0;
    for (unsigned w = 0x80; w <= 0xFFFF; w++) {
        uint16_t u = out(1200, (uint16_t)w);
        if (u == BLANK) continue;
        mapped++;
        uint16_t back = charmap_to_neutral(1200, u);
        ASSERT_NE(BLANK, back) << std::hex << w;
        EXPECT_EQ(u, out(1200, back)) << std::hex << w;
        if (back > w) {
            EXPECT_LT(w, 0x0F00u) << std::hex << w;  // only sets 1..14 give way
        }
    }
    EXPECT_GT(mapped, 30000u);
    EXPECT_EQ(n(1, 41), charmap_to_neutral(1200, 0x00E9));  // e acute: set 1, not JIS or GB
    EXPECT_EQ(n(8, 39), charmap_to_neutral(1200, 0x03C2));  // final sigma
    EXPECT_EQ(BLANK, charmap_to_neutral(1200, 0xE000));     // the private area: no set
    // The characters of the WordPerfect 6 sets, and the 5.x numbers first where both hold one.
    struct Case { uint16_t unicode, neutral; const char* what; };
    const Case cases[] = {
        {0x0627, n(13, 52), "arabic alef"},     {0xFEFB, n(13, 172), "lam-alef"},  {0x067E, n(14, 56), "persian pe"},
        {0x05B4, n(9, 36), "hebrew hiriq"},     {0xFB35, n(9, 88), "vav dagesh"},  {0x04D8, n(10, 152), "schwa"},
        {0x10D0, n(10, 210), "georgian an"},    {0x2701, n(5, 43), "scissors"},    {0x2780, n(5, 172), "circled one"},
        {0x0250, n(2, 55), "turned a"},         {0x2033, n(6, 46), "double prime: set 6 before set 5"},
        {0x05D0, n(9, 0), "alef: its first number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.neutral, charmap_to_neutral(1200, c.unicode)) << c.what;
        EXPECT_EQ(c.unicode, out(1200, c.neutral)) << c.what;
    }
    EXPECT_EQ((uint16_t)'A', charmap_to_neutral(1200, 'A'));
}

TEST(Charmap, HeldPagesAreDescribed)
{
    char text[160];
    charmap_describe_pages(text, sizeof text);
    std::string t = text;
    for (const char* p : {"437", "850", "1250", "1251", "1252", "1253", "1254", "1255", "1257", "10000", "932", "934",
                          "936", "938", "949", "950"})
        EXPECT_NE(t.find(p), std::string::npos) << p << " in " << t;
    EXPECT_EQ(t.find("1200"), std::string::npos) << t;
    char small[8];
    charmap_describe_pages(small, sizeof small);
    EXPECT_STREQ("437", small);  // cut at a whole number
    EXPECT_FALSE(charmap_supports(65001));
}

}  // namespace
